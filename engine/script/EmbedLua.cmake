# Writes a .cpp embedding the engine's Lua texts for embeddedLuaLibrary(): LUA_DIR/engine/<path>.lua as the module
# "engine/<path>", LUA_DIR/hooks.lua as "hooks", and MESSAGEPACK as "engine/msgpack".
# Run at build time: cmake -DLUA_DIR=... -DMESSAGEPACK=... -DOUTPUT=... -P EmbedLua.cmake
file(GLOB_RECURSE files RELATIVE ${LUA_DIR} ${LUA_DIR}/*.lua)
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
function(embed_text name text)
  file(WRITE ${OUTPUT}.piece "${text}")
  file(READ ${OUTPUT}.piece hex HEX)
  file(REMOVE ${OUTPUT}.piece)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(arrays "${arrays}// ${name}\nconst unsigned char kLua${index}[] = {${bytes}0x00};\n" PARENT_SCOPE)
  set(entries "${entries}        {\"${name}\", std::string_view(reinterpret_cast<const char*>(kLua${index}), ${size})},\n"
      PARENT_SCOPE)
  math(EXPR next "${index} + 1")
  set(index ${next} PARENT_SCOPE)
endfunction()
foreach(file ${files})
  file(READ ${LUA_DIR}/${file} text)
  string(REGEX REPLACE "\\.lua$" "" name "${file}")
  embed_text("${name}" "${text}")
endforeach()
# The global setmetatable is replaced by engine/class; the library keeps the raw one.
file(READ ${MESSAGEPACK} text)
string(REPLACE "local setmetatable = setmetatable" "local setmetatable = require'engine/class'.__setmetatable"
  text "${text}")
embed_text("engine/msgpack" "${text}")
file(WRITE ${OUTPUT}.tmp "// Generated from engine/script/lua by EmbedLua.cmake. Do not edit.\n"
  "#include \"engine/script/LuaLibrary.h\"\n\nnamespace korvanix::script {\nnamespace {\n${arrays}} // namespace\n\n"
  "const std::vector<std::pair<std::string_view, std::string_view>>& embeddedLuaLibrary() {\n"
  "    static const std::vector<std::pair<std::string_view, std::string_view>> texts = {\n${entries}    };\n"
  "    return texts;\n}\n\n} // namespace korvanix::script\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
