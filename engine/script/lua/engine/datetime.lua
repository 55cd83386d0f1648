-- DateTime: a local calendar time (year, month 1-12, day, hour, minute, second). Arithmetic goes through the
-- system time functions, so 25 hours or 61 seconds normalise into the next day or minute. The add functions
-- change the date in place and return it.
local Class = require("engine/class")
local floor, type = math.floor, type

---@class DateTime
---@field year integer
---@field month integer
---@field day integer
---@field hour integer
---@field minute integer
---@field second integer
local DateTime = {}
DateTime._type = "DateTime"
DateTime._isDateTime = true
DateTime.__index = DateTime

local function isDateTime(v) return type(v) == "table" and getmetatable(v) == DateTime end
DateTime.isDateTime = isDateTime

local function make(t)
    return Class.__setmetatable({ year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.min,
        second = t.sec }, DateTime)
end

local function args(a, ...)
    if rawequal(a, DateTime) then return ... end
    return a, ...
end

-- Missing parts come from the current local time.
---@param year? integer
---@param month? integer
---@param day? integer
---@param hour? integer
---@param minute? integer
---@param second? integer
---@return DateTime
function DateTime.new(...)
    local year, month, day, hour, minute, second = args(...)
    local now = os.date("*t")
    return Class.__setmetatable({ year = year or now.year, month = month or now.month, day = day or now.day,
        hour = hour or now.hour, minute = minute or now.min, second = second or now.sec }, DateTime)
end
Class.__setmetatable(DateTime, { __call = function(_, ...) return DateTime.new(...) end })

---@return DateTime
function DateTime.now() return make(os.date("*t")) end

---@param seconds number
---@return DateTime
function DateTime.fromTimestamp(...)
    local seconds = args(...)
    return make(os.date("*t", floor(seconds)))
end

local function fields(self)
    return { year = self.year, month = self.month, day = self.day, hour = self.hour, min = self.minute,
        sec = self.second }
end

---@return integer
function DateTime:toTimestamp() return os.time(fields(self)) end

---@return string
function DateTime:toString()
    return string.format("%04d-%02d-%02d %02d:%02d:%02d", self.year, self.month, self.day, self.hour, self.minute,
        self.second)
end
DateTime.__tostring = DateTime.toString

local function leap(year) return (year % 4 == 0 and year % 100 ~= 0) or year % 400 == 0 end
local monthDays = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 }

---@return boolean
function DateTime:isLeapYear() return leap(self.year) end
---@return integer
function DateTime:getDaysInMonth()
    if self.month == 2 and leap(self.year) then return 29 end
    return monthDays[self.month]
end

-- Lets the system normalise an out-of-range field.
local function normalise(self, field, amount)
    local t = fields(self)
    t[field] = t[field] + amount
    local n = os.date("*t", os.time(t))
    self.year, self.month, self.day, self.hour, self.minute, self.second = n.year, n.month, n.day, n.hour, n.min,
        n.sec
    return self
end

---@param n number
---@return DateTime
function DateTime:addSeconds(n) return normalise(self, "sec", n) end
---@param n number
---@return DateTime
function DateTime:addMinutes(n) return normalise(self, "min", n) end
---@param n number
---@return DateTime
function DateTime:addHours(n) return normalise(self, "hour", n) end
---@param n number
---@return DateTime
function DateTime:addDays(n) return normalise(self, "day", n) end

-- The year carries; the day is clamped to the new month's length (31 January + 1 month = 28 or 29 February).
---@param n integer
---@return DateTime
function DateTime:addMonths(n)
    local months = self.year * 12 + (self.month - 1) + n
    self.year = floor(months / 12)
    self.month = months % 12 + 1
    local last = self:getDaysInMonth()
    if self.day > last then self.day = last end
    return self
end
---@param n integer
---@return DateTime
function DateTime:addYears(n) return self:addMonths(12 * n) end

---@param other DateTime
---@return integer # -1, 0 or 1
function DateTime:compare(other)
    local a, b = self:toTimestamp(), other:toTimestamp()
    if a < b then return -1 elseif a > b then return 1 end
    return 0
end
---@param other DateTime
---@return boolean
function DateTime:equals(other) return isDateTime(other) and self:compare(other) == 0 end
DateTime.__eq = function(a, b) return a:compare(b) == 0 end
DateTime.__lt = function(a, b) return a:compare(b) < 0 end
DateTime.__le = function(a, b) return a:compare(b) <= 0 end

return DateTime
