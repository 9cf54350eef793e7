// The records a library has made for this process. The libraries export no
// release, so a record that a run has finished with is kept here and handed
// to the next run instead of a new one: a process that makes a thousand runs
// holds as many records as it ever used at once, not a thousand.
#ifndef NEROLA_HOST_LOADING_RECORD_POOL_H
#define NEROLA_HOST_LOADING_RECORD_POOL_H

#include <cstddef>
#include <mutex>
#include <vector>

namespace nerola::host {

template <class Record>
class RecordPool {
 public:
  // A kept record after `restore(record)`, which gives it the state of a new
  // one; or, when every record made is in use, `create()` (which may throw,
  // and then nothing is counted).
  template <class Create, class Restore>
  Record* Take(Create&& create, Restore&& restore) {
    Record* record = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!kept_.empty()) {
        record = kept_.back();
        kept_.pop_back();
      }
    }
    if (record != nullptr) {
      restore(*record);
      return record;
    }
    record = create();
    const std::lock_guard<std::mutex> lock(mutex_);
    ++created_;
    // Room for every record made, so that Keep never allocates.
    kept_.reserve(created_);
    return record;
  }

  // Keeps `record`, from Take, for the next Take. Never throws, so a run's
  // destructors can give their records back.
  void Keep(Record* record) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(record);
  }

  // Records made through this pool: after the first run, the most a process
  // ever used at once.
  std::size_t created() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return created_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Record*> kept_;
  std::size_t created_ = 0;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_LOADING_RECORD_POOL_H
