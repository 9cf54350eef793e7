// Access to the recording plant fixture from the tests.
#ifndef NEROLA_TESTS_HOST_RECORDING_H
#define NEROLA_TESTS_HOST_RECORDING_H

#include <vector>

#include "host/loading/dynamic_library.h"
#include "tests/host/fixtures/recording_plant.h"
#include "tests/host/test_support.h"

namespace nerola::test {

// Holds the fixture loaded, so its record of calls outlives the host's own
// handle, and empties the record.
class Recording {
 public:
  Recording() : library_(FixtureDir("recording") / "_Nerola3_.so") {
    calls_ = library_.Get<RecordedCallsFunction>(kRecordedCallsSymbol)();
    calls_->clear();
  }
  const std::vector<RecordedCall>& calls() const { return *calls_; }

 private:
  host::DynamicLibrary library_;
  std::vector<RecordedCall>* calls_;
};

}  // namespace nerola::test

#endif  // NEROLA_TESTS_HOST_RECORDING_H
