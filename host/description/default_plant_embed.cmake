# Writes a C++ source holding the default plant's description and series as
# byte arrays (declared in host/description/default_plant_data.h).
#   cmake -DOUTPUT=<file.cpp> -DDESCRIPTION=<file.toml> -DSERIES=<file.csv> -P default_plant_embed.cmake

function(nerola_bytes_of file out_bytes out_size)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_size} ${size} PARENT_SCOPE)
endfunction()

nerola_bytes_of(${DESCRIPTION} description_bytes description_size)
nerola_bytes_of(${SERIES} series_bytes series_size)
get_filename_component(series_name ${SERIES} NAME)

file(WRITE ${OUTPUT}.tmp
"// Generated from ${DESCRIPTION} and ${SERIES}; do not edit.
#include \"host/description/default_plant_data.h\"

namespace nerola::host::embedded {

// A trailing 0 in each array; the sizes do not count it.
const unsigned char kDescription[] = {
    ${description_bytes}0x00};
const std::size_t kDescriptionSize = ${description_size};
const unsigned char kSeries[] = {
    ${series_bytes}0x00};
const std::size_t kSeriesSize = ${series_size};
const char kSeriesFileName[] = \"${series_name}\";

}  // namespace nerola::host::embedded
")
# Only a changed content touches the output, so an unchanged file rebuilds nothing.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
