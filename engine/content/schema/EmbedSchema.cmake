# Writes a .cpp that embeds every schema/*.json of SCHEMA_DIR (sorted by name) as bytes, for
# embeddedSchemaTexts(). Run at build time: cmake -DSCHEMA_DIR=... -DOUTPUT=... -P EmbedSchema.cmake
file(GLOB files ${SCHEMA_DIR}/*.json)
list(SORT files)
set(arrays "")
set(views "")
set(index 0)
foreach(file ${files})
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name ${file} NAME)
  string(APPEND arrays "// ${name}\nconst unsigned char kSchema${index}[] = {${bytes}0x00};\n")
  string(APPEND views "        std::string_view(reinterpret_cast<const char*>(kSchema${index}), ${size}),\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from engine/content/schema/*.json by EmbedSchema.cmake. Do not edit.\n"
  "#include \"engine/content/ContentSchema.h\"\n\nnamespace korvanix {\nnamespace {\n${arrays}} // namespace\n\n"
  "std::vector<std::string_view> embeddedSchemaTexts() {\n    return {\n${views}    };\n}\n\n} // namespace korvanix\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
