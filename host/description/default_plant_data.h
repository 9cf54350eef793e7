// The default plant's files as embedded at build time (generated source, see
// default_plant_embed.cmake): the description and its series, byte for byte.
#ifndef NEROLA_HOST_DEFAULT_PLANT_DATA_H
#define NEROLA_HOST_DEFAULT_PLANT_DATA_H

#include <cstddef>

namespace nerola::host::embedded {

extern const unsigned char kDescription[];
extern const std::size_t kDescriptionSize;
extern const unsigned char kSeries[];
extern const std::size_t kSeriesSize;
// The file name under which the description names its series.
extern const char kSeriesFileName[];

}  // namespace nerola::host::embedded

#endif  // NEROLA_HOST_DEFAULT_PLANT_DATA_H
