// The plant's units and the streams between them, as the plant connects
// them (plant/compute_state.cpp), each with the symbol of its volume flow:
// the report draws the plant from this list, each stream with its mean flow
// (summary.json's "stream_flows" of each experiment). The recycle lags pass on what their
// splitter sends, a thousandth of a day later.
#ifndef NEROLA_HOST_OUTPUTS_PLANT_STREAMS_H
#define NEROLA_HOST_OUTPUTS_PLANT_STREAMS_H

#include <string_view>

#include "host/outputs/summarised_quantities.h"

namespace nerola::host {

struct PlantStream {
  std::string_view from, to;
  std::string_view flow;  // m3/d
  std::string_view label;
};

inline constexpr PlantStream kPlantStreams[] = {
    {"Municipality_1", "InletJunction", "Municipality_1.Q", "influent"},
    {"InletJunction", "AnaerobicTank", "InletJunction.Q", ""},
    {"AnaerobicTank", "AnoxicJunction", "InletJunction.Q", ""},
    {"AnoxicJunction", "AnoxicTank", "AnoxicJunction.Q", ""},
    {"AnoxicTank", "AnoxicSplitter", "AnoxicSplitter.Qin", ""},
    {"AnoxicSplitter", "AeratedTank", "AnoxicSplitter.Qrest", ""},
    {"AnoxicSplitter", "InletJunction", "AnoxicSplitter.Qset", "anoxic recycle"},
    {"AeratedTank", "Permeate_1", "Permeate_1.Q", "permeate"},
    {"AeratedTank", "Overflow", "AeratedTank.OverflowFlow", "overflow"},
    {"AeratedTank", "SludgeSplitter", "SludgeSplitter.Qin", "sludge withdrawal"},
    {"SludgeSplitter", "AnoxicJunction", "SludgeSplitter.Qrest", "sludge recycle"},
    {"SludgeSplitter", "Waste_1", "Waste_1.Q", "waste sludge"},
};

// The streams' flows as quantities a second Averages observer averages over
// time, beside the summarised quantities.
inline constexpr SummarisedQuantity kStreamFlows[] = {
    {"Municipality_1.Q", "", Weighting::kTime, {"Municipality_1.Q"}},
    {"InletJunction.Q", "", Weighting::kTime, {"InletJunction.Q"}},
    {"AnoxicJunction.Q", "", Weighting::kTime, {"AnoxicJunction.Q"}},
    {"AnoxicSplitter.Qin", "", Weighting::kTime, {"AnoxicSplitter.Qin"}},
    {"AnoxicSplitter.Qrest", "", Weighting::kTime, {"AnoxicSplitter.Qrest"}},
    {"AnoxicSplitter.Qset", "", Weighting::kTime, {"AnoxicSplitter.Qset"}},
    {"Permeate_1.Q", "", Weighting::kTime, {"Permeate_1.Q"}},
    {"AeratedTank.OverflowFlow", "", Weighting::kTime, {"AeratedTank.OverflowFlow"}},
    {"SludgeSplitter.Qin", "", Weighting::kTime, {"SludgeSplitter.Qin"}},
    {"SludgeSplitter.Qrest", "", Weighting::kTime, {"SludgeSplitter.Qrest"}},
    {"Waste_1.Q", "", Weighting::kTime, {"Waste_1.Q"}},
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_PLANT_STREAMS_H
