#pragma once
// A connection of a node graph: from a source node's output slot to a destination node's input slot
// (block ids and slot names). Stored as {srcNode, srcSlot, destNode, destSlot}; id and position exist only
// at run time. Setters announce "connectionSetValue". Main thread only.

#include "engine/core/Value.h"

#include <map>
#include <memory>
#include <string>

namespace korvanix {

class Field;

class NkConnection : public std::enable_shared_from_this<NkConnection> {
public:
    NkConnection(std::string srcNode, std::string srcSlot, std::string destNode, std::string destSlot);
    // Reads a stored connection value; missing members read as empty strings.
    static std::shared_ptr<NkConnection> fromValue(const Value& stored);
    Value toValue() const;

    const std::string& id() const { return mId; }
    const std::string& srcNode() const { return mSrcNode; }
    const std::string& srcSlot() const { return mSrcSlot; }
    const std::string& destNode() const { return mDestNode; }
    const std::string& destSlot() const { return mDestSlot; }
    double posX = 0;
    double posY = 0;

    void setSrcNode(std::string v) { set("srcNode", mSrcNode, std::move(v)); }
    void setSrcSlot(std::string v) { set("srcSlot", mSrcSlot, std::move(v)); }
    void setDestNode(std::string v) { set("destNode", mDestNode, std::move(v)); }
    void setDestSlot(std::string v) { set("destSlot", mDestSlot, std::move(v)); }

    void attach(const std::shared_ptr<Field>& graph) { mGraph = graph; }
    std::shared_ptr<NkConnection> clone() const;
    void renewId();
    void transformNodeIds(const std::map<std::string, std::string, std::less<>>& map);

private:
    void set(std::string_view prop, std::string& member, std::string value);
    std::string mId;
    std::string mSrcNode, mSrcSlot, mDestNode, mDestSlot;
    std::weak_ptr<Field> mGraph;
};

} // namespace korvanix
