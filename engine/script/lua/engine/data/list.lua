-- List: a doubly linked list with iterators. Also defines the global iterator functions ilist (front to back)
-- and rilist (back to front), which yield (value, iterator) for `for` loops and stop at the first nil value.
local Class = require("engine/class")
local type = type

---@class ListNode
---@field value any
local ListNode = {}
ListNode._type = "ListNode"
ListNode._isListNode = true
ListNode.__index = ListNode

---@class ListIterator
local ListIterator = {}
ListIterator._type = "ListIterator"
ListIterator._isListIterator = true
ListIterator.__index = ListIterator

---@class List
local List = {}
List._type = "List"
List._isList = true
List.__index = List
List.Node = ListNode
List.Iterator = ListIterator

local function newNode(list, value) return Class.__setmetatable({ value = value, _list = list }, ListNode) end
local function newIterator(list, node) return Class.__setmetatable({ _list = list, _node = node }, ListIterator) end
local function isIterator(v) return type(v) == "table" and getmetatable(v) == ListIterator end

-- --- iterators ---

---@return boolean
function ListIterator:valid()
    local node = self._node
    return node ~= nil and node._list == self._list and self._list ~= nil
end
---@return any
function ListIterator:value()
    if not self:valid() then return nil end
    return self._node.value
end
-- Moves count nodes on; false (and invalid) when it leaves the list.
---@param count? integer
---@return boolean
function ListIterator:next(count)
    for _ = 1, count or 1 do
        if not self:valid() then return false end
        self._node = self._node._next
    end
    return self:valid()
end
---@param count? integer
---@return boolean
function ListIterator:prev(count)
    for _ = 1, count or 1 do
        if not self:valid() then return false end
        self._node = self._node._prev
    end
    return self:valid()
end
---@return ListIterator
function ListIterator:erase()
    if not self._list then return self end
    return self._list:erase(self)
end

-- --- the list ---

---@return List
function List.new(a)
    local list = Class.__setmetatable({ _size = 0 }, List)
    return list
end
Class.__setmetatable(List, { __call = function() return List.new() end })

---@return integer
function List:size() return self._size end
---@return boolean
function List:empty() return self._size == 0 end

local function link(list, node, prev, nxt)
    node._prev, node._next = prev, nxt
    if prev then prev._next = node else list._head = node end
    if nxt then nxt._prev = node else list._tail = node end
    list._size = list._size + 1
end

local function unlink(list, node)
    local prev, nxt = node._prev, node._next
    if prev then prev._next = nxt else list._head = nxt end
    if nxt then nxt._prev = prev else list._tail = prev end
    node._prev, node._next, node._list = nil, nil, nil
    list._size = list._size - 1
    return nxt
end

---@param value any
---@return List
function List:pushBack(value)
    link(self, newNode(self, value), self._tail, nil)
    return self
end
---@param value any
---@return List
function List:pushFront(value)
    link(self, newNode(self, value), nil, self._head)
    return self
end
---@return any
function List:popBack()
    local node = self._tail
    if not node then return nil end
    unlink(self, node)
    return node.value
end
---@return any
function List:popFront()
    local node = self._head
    if not node then return nil end
    unlink(self, node)
    return node.value
end
---@return any
function List:front() return self._head and self._head.value end
---@return any
function List:back() return self._tail and self._tail.value end
---@return List
function List:clear()
    local node = self._head
    while node do
        local nxt = node._next
        node._prev, node._next, node._list = nil, nil, nil
        node = nxt
    end
    self._head, self._tail, self._size = nil, nil, 0
    return self
end

---@return ListIterator
function List:begin() return newIterator(self, self._head) end
---@return ListIterator
function List:_end() return newIterator(self, self._tail) end

local function owns(list, it) return isIterator(it) and it._list == list and it:valid() end

-- From start (an iterator of this list) or the front.
---@param value any
---@param start? ListIterator
---@return ListIterator|nil
function List:find(value, start)
    local node = owns(self, start) and start._node or self._head
    while node do
        if node.value == value then return newIterator(self, node) end
        node = node._next
    end
    return nil
end
-- From start or the back, backwards.
---@param value any
---@param start? ListIterator
---@return ListIterator|nil
function List:findLast(value, start)
    local node = owns(self, start) and start._node or self._tail
    while node do
        if node.value == value then return newIterator(self, node) end
        node = node._prev
    end
    return nil
end

-- An iterator at the node after the erased one; a foreign or invalid iterator comes back unchanged.
---@param it ListIterator
---@return ListIterator
function List:erase(it)
    if not owns(self, it) then return it end
    local nxt = unlink(self, it._node)
    return newIterator(self, nxt)
end
---@param value any
---@return boolean
function List:eraseValue(value)
    local it = self:find(value)
    if it then self:erase(it) return true end
    return false
end
---@param value any
---@return integer
function List:eraseAll(value)
    local n = 0
    local node = self._head
    while node do
        local nxt = node._next
        if node.value == value then
            unlink(self, node)
            n = n + 1
        end
        node = nxt
    end
    return n
end

-- After the iterator's node (at the back for an iterator of no node of this list).
---@param it ListIterator
---@param value any
---@return ListIterator
function List:insert(it, value)
    local node = newNode(self, value)
    if owns(self, it) then link(self, node, it._node, it._node._next)
    else link(self, node, self._tail, nil) end
    return newIterator(self, node)
end
-- Before the iterator's node (at the front otherwise).
---@param it ListIterator
---@param value any
---@return ListIterator
function List:insertBefore(it, value)
    local node = newNode(self, value)
    if owns(self, it) then link(self, node, it._node._prev, it._node)
    else link(self, node, nil, self._head) end
    return newIterator(self, node)
end

---@return List
function List:clone()
    local out = List.new()
    local node = self._head
    while node do
        out:pushBack(node.value)
        node = node._next
    end
    return out
end

-- Prints the values from the last to the first.
function List:print()
    local node = self._tail
    local parts = {}
    while node do
        parts[#parts + 1] = tostring(node.value)
        node = node._prev
    end
    print(table.concat(parts, " "))
end

List.__len = function(list) return list._size end

local function walker(list, forwards)
    local node
    if forwards then node = list._head else node = list._tail end
    return function()
        if not node or node.value == nil then return nil end
        local current = node
        if forwards then node = current._next else node = current._prev end
        return current.value, newIterator(list, current)
    end
end

rawset(_G, "ilist", function(list) return walker(list, true) end)
rawset(_G, "rilist", function(list) return walker(list, false) end)

return List
