# Writes a .cpp that embeds the renderer's built-in texture files as bytes (see BuiltinTextures.h).
# Run at build time: cmake -DTEXTURE_DIR=... -DOUTPUT=... -P EmbedTextures.cmake
file(READ ${TEXTURE_DIR}/uv-test.png hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp "// Generated from engine/render/textures/uv-test.png by EmbedTextures.cmake. Do not edit.\n"
  "#include \"engine/render/BuiltinTextures.h\"\n\nnamespace korvanix::render {\nnamespace {\n"
  "const unsigned char kUvTestPng[] = {${bytes}};\n} // namespace\n\n"
  "std::span<const uint8_t> uvTestPng() { return {kUvTestPng, ${size}}; }\n\n} // namespace korvanix::render\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
