// Where the values of a description's text lie: for changing one value in
// place (a study's sample) while every other line, and so every position the
// reader reports, stays as the user wrote it.
#ifndef NEROLA_HOST_DESCRIPTION_VALUES_IN_TEXT_H
#define NEROLA_HOST_DESCRIPTION_VALUES_IN_TEXT_H

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace nerola::host {

struct ValueInText {
  std::size_t begin = 0;  // byte offset where the value's text starts
  bool is_number = false;
  std::string type_name;  // "an integer", "a string", ... for messages
};

struct ValuesInText {
  // Every value by its dotted path ("parameters.AnaerobicTank.Vol" for both
  // `[parameters] "AnaerobicTank.Vol" = 40` and `[parameters.AnaerobicTank]
  // Vol = 40`): the description reader flattens its keys the same way.
  // Named blocks by their names: "controller.ammonia.set_point".
  std::map<std::string, ValueInText> values;
  std::set<std::string> tables;  // the dotted paths of the tables
};

// The values of TOML `text` (`name` in messages); throws DescriptionError
// when the text is not TOML.
ValuesInText FindValuesInText(const std::string& text, const std::string& name);

}  // namespace nerola::host

#endif  // NEROLA_HOST_DESCRIPTION_VALUES_IN_TEXT_H
