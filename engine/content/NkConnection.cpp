/*
 * Builds node-graph connections, converts them to and from stored values, and announces endpoint
 * changes through the graph field the connection is attached to.
 */
#include "engine/content/NkConnection.h"

#include "engine/content/ChangeEvents.h"
#include "engine/content/Field.h"
#include "engine/content/PreparedItem.h"
#include "engine/content/RandomId.h"

namespace korvanix {

// Each construction draws a new random id, so reading the same stored value twice gives two
// different ids.
NkConnection::NkConnection(std::string srcNode, std::string srcSlot, std::string destNode, std::string destSlot)
    : mId(randomHexId()),
      mSrcNode(std::move(srcNode)),
      mSrcSlot(std::move(srcSlot)),
      mDestNode(std::move(destNode)),
      mDestSlot(std::move(destSlot)) {}

std::shared_ptr<NkConnection> NkConnection::fromValue(const Value& stored) {
    return std::make_shared<NkConnection>(stored.get("srcNode").stringOr(""), stored.get("srcSlot").stringOr(""),
                                          stored.get("destNode").stringOr(""), stored.get("destSlot").stringOr(""));
}

Value NkConnection::toValue() const {
    return Value::object({{"srcNode", mSrcNode}, {"srcSlot", mSrcSlot}, {"destNode", mDestNode}, {"destSlot", mDestSlot}});
}

void NkConnection::set(std::string_view prop, std::string& member, std::string value) {
    // Setting an equal value announces nothing.
    if (member == value) return;
    // The member takes a copy of the new value and the event below takes the original. Without an
    // attached, still living graph the change stands but is not announced.
    std::string old = std::exchange(member, value);
    auto graph = mGraph.lock();
    if (!graph) return;
    ProxyEvent e;
    e.target = std::any(shared_from_this());
    e.prop = std::string(prop);
    e.value = Value(std::move(value));
    e.oldValue = Value(std::move(old));
    e.field = graph->name();
    e.fieldId = graph->id();
    e.elementId = graph->owningElementId();
    changes::announceMember(ChangeSource::Connection, graph->item(), std::move(e), true);
}

// Unlike fromValue, the copy keeps the id and position; it is not attached to any graph.
std::shared_ptr<NkConnection> NkConnection::clone() const {
    auto copy = std::make_shared<NkConnection>(mSrcNode, mSrcSlot, mDestNode, mDestSlot);
    copy->mId = mId;
    copy->posX = posX;
    copy->posY = posY;
    return copy;
}

void NkConnection::renewId() { mId = randomHexId(); }

// Node ids missing from the map stay as they are; slots are not touched and nothing is announced.
void NkConnection::transformNodeIds(const std::map<std::string, std::string, std::less<>>& map) {
    if (auto it = map.find(mSrcNode); it != map.end()) mSrcNode = it->second;
    if (auto it = map.find(mDestNode); it != map.end()) mDestNode = it->second;
}

} // namespace korvanix
