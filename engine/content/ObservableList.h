#pragma once
// An array of model objects (blocks, entries, scripts, script fields, custom fields, connections) whose
// changes are announced (ChangeEvents.h). Elements are shared_ptr; reading is a plain vector view.
//
// The list knows its owner only to name the owning item and element in announcements; it never owns the
// owner. The *Silently operations build content without announcements (reading an item, copies).

#include "engine/content/ChangeEvents.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvanix {

// Who owns a list, for announcements.
class ChangeOwner {
public:
    virtual ~ChangeOwner() = default;
    virtual std::shared_ptr<PreparedItem> owningItem() const = 0;
    virtual std::string owningElementId() const = 0;
    virtual std::any ownerHandle() const = 0;
};

template <class T>
class ObservableList {
public:
    using Element = std::shared_ptr<T>;

    ObservableList(ListKind kind, const ChangeOwner* owner) : mKind(kind), mOwner(owner) {}
    ObservableList(const ObservableList&) = delete;
    ObservableList& operator=(const ObservableList&) = delete;

    ListKind kind() const { return mKind; }
    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    const Element& operator[](size_t i) const { return mItems.at(i); }
    const std::vector<Element>& items() const { return mItems; }
    auto begin() const { return mItems.begin(); }
    auto end() const { return mItems.end(); }
    // -1 when absent.
    long indexOf(const T* element) const {
        for (size_t i = 0; i < mItems.size(); ++i) {
            if (mItems[i].get() == element) return long(i);
        }
        return -1;
    }

    // Assigns element `index` (== size() appends). Announced as an add at `prop` = index.
    void set(size_t index, Element element) {
        if (index > mItems.size()) throw std::out_of_range("ObservableList::set past the end");
        if (index == mItems.size()) {
            mItems.push_back(element);
        } else {
            mItems[index] = element;
        }
        ProxyEvent e = base("arraySetValue");
        e.prop = std::to_string(index);
        e.elements.push_back(std::any(element));
        announce(std::move(e));
    }
    void push(Element element) { set(mItems.size(), std::move(element)); }

    // Inserts before `position` (clamped to the end). Announced as an add with `position`.
    void insert(size_t position, std::vector<Element> elements) {
        if (elements.empty()) return;
        position = std::min(position, mItems.size());
        mItems.insert(mItems.begin() + long(position), elements.begin(), elements.end());
        ProxyEvent e = base("arraySpliceAdd");
        e.position = position;
        e.prop = std::to_string(position);
        for (auto& element : elements) e.elements.push_back(std::any(element));
        announce(std::move(e));
    }

    // Removes `length` elements from `start`; returns them. Announced as a delete.
    std::vector<Element> erase(size_t start, size_t length = 1) {
        if (start >= mItems.size() || length == 0) return {};
        length = std::min(length, mItems.size() - start);
        std::vector<Element> removed(mItems.begin() + long(start), mItems.begin() + long(start + length));
        mItems.erase(mItems.begin() + long(start), mItems.begin() + long(start + length));
        ProxyEvent e = base("arraySpliceRemove");
        e.start = start;
        e.length = length;
        e.prop = std::to_string(start);
        for (auto& element : removed) e.elements.push_back(std::any(element));
        announce(std::move(e));
        return removed;
    }

    // Moves element `index` into `target` before `targetIndex` (the end when absent), announced once as a
    // move; `targetOwnerId` is the id of the target array's owner (the new parent block).
    void moveTo(size_t index, ObservableList& target, std::optional<size_t> targetIndex,
                const std::string& targetOwnerId) {
        if (index >= mItems.size()) throw std::out_of_range("ObservableList::moveTo index");
        Element element = mItems[index];
        mItems.erase(mItems.begin() + long(index));
        size_t at = std::min(targetIndex.value_or(target.mItems.size()), target.mItems.size());
        target.mItems.insert(target.mItems.begin() + long(at), element);
        ProxyEvent e = base("arrayMoveToArray");
        e.start = index;
        e.prop = std::to_string(index);
        e.elements.push_back(std::any(element));
        e.moveTargetArray = &target;
        e.moveTargetArrayIndex = at;
        e.moveTargetElementId = targetOwnerId;
        announce(std::move(e));
    }

    void pushSilently(Element element) { mItems.push_back(std::move(element)); }
    void assignSilently(std::vector<Element> elements) { mItems = std::move(elements); }
    void insertSilently(size_t position, Element element) {
        position = std::min(position, mItems.size());
        mItems.insert(mItems.begin() + long(position), std::move(element));
    }
    Element eraseSilently(size_t index) {
        Element element = mItems.at(index);
        mItems.erase(mItems.begin() + long(index));
        return element;
    }
    void sortSilently(const std::function<bool(const Element&, const Element&)>& less) {
        std::stable_sort(mItems.begin(), mItems.end(), less);
    }

private:
    ProxyEvent base(const char* type) const {
        ProxyEvent e;
        e.type = type;
        e.createdAt = changes::nowMs();
        if (mOwner) {
            e.elementId = mOwner->owningElementId();
            e.target = mOwner->ownerHandle();
        }
        return e;
    }
    void announce(ProxyEvent e) const {
        if (!mOwner) return;
        auto item = mOwner->owningItem();
        changes::announceArray(mKind, item, std::move(e));
    }

    ListKind mKind;
    const ChangeOwner* mOwner;
    std::vector<Element> mItems;
};

} // namespace korvanix
