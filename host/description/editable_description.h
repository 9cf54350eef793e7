// A description that is changed value by value (from Python, say): the TOML
// document it was read from and every value set since. After each change the
// whole document is read again by the description reader, so a value set
// passes the same checks, and gives the same plant, as the value written in
// the file.
#ifndef NEROLA_HOST_DESCRIPTION_EDITABLE_DESCRIPTION_H
#define NEROLA_HOST_DESCRIPTION_EDITABLE_DESCRIPTION_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/description/description.h"

namespace nerola::host {

// A name that cannot be set or read: unknown, or a slot the plant computes.
class NameProblem : public DescriptionError {
 public:
  using DescriptionError::DescriptionError;
};

// A value the reader rejects for its slot (or for the plant as a whole).
class ValueProblem : public DescriptionError {
 public:
  using DescriptionError::DescriptionError;
};

class EditableDescription {
 public:
  // The embedded default plant; its name in messages and summaries is "default".
  static EditableDescription Default();
  // A description file and the files it names, relative to its folder.
  static EditableDescription FromFile(const std::filesystem::path& file);
  // Description text; `name` stands for the file in messages and the summary,
  // and a series file is looked for relative to `base_dir`.
  static EditableDescription FromText(const std::string& text, const std::string& name,
                                      const std::filesystem::path& base_dir);

  const Description& description() const { return description_; }
  // The TOML text of the description with every value set so far.
  const std::string& document() const { return document_; }
  const std::string& name() const { return name_; }
  // The plant library's data folder for a run: the description's folder, or
  // the working directory for a description that has no file.
  std::string DataFolder() const;

  // A parameter or kernel input by symbol name, a design name (whose
  // members hold one value) or an initial value ("initial.AeratedTank.V"),
  // from the description or its bases. Throws NameProblem for a name that
  // is not one, with the reader's words for it.
  double Get(const std::string& name) const;
  // Sets a parameter ([parameters]) or kernel input ([inputs]) by symbol
  // name, a design name, or an initial value. Throws NameProblem or
  // ValueProblem with the reader's message; the plant is unchanged then.
  void Set(const std::string& name, double value);
  // The names Get reads: parameters and kernel inputs, in symbol-table order.
  std::vector<std::string> Names() const;
  // Whether Get reads `name`.
  bool Has(const std::string& name) const;
  // The inputs that follow a series in the Dynamic experiment, as CSV text
  // in the series file's format; nothing: no series (the constants hold).
  // Throws DescriptionError with the line and column of a bad cell.
  void SetSeries(const std::optional<std::string>& csv);

  // Writes the description to `file` for a program that reads it from
  // there (a study): the document, with a series that has no file of its
  // own (one given from Python, the default plant's embedded one) written
  // beside it, and a series file named by its absolute path. The rest of
  // the text is kept as it is, so that the reader's positions still point
  // at its lines. Throws std::runtime_error when a file cannot be written.
  void WriteTo(const std::filesystem::path& file) const;

  // The description with the [output] settings of one run changed, checked
  // like the file's. Throws ValueProblem.
  Description WithOutput(const std::optional<double>& interval,
                         const std::optional<std::vector<std::string>>& variables) const;

 private:
  EditableDescription() = default;

  // Reads `document` (TOML text) as the description; throws DescriptionError.
  Description Read(const std::string& document) const;
  // The files the document names, as Read finds them.
  FileReader Files() const;
  // Sets `initial.<unit>.<key>` in the document.
  void SetInitial(const std::string& unit, const std::string& key, double value,
                  const std::string& shown_name);
  // The reader's message for a changed document, without the positions in
  // the text written for it (they point nowhere a user can look).
  std::string WithoutPositions(const std::string& message) const;

  std::string document_;  // the TOML text, with the values set so far
  std::string name_;
  std::filesystem::path base_dir_;
  bool from_file_ = false;
  bool embedded_ = false;                  // the default plant: its series is embedded
  std::optional<std::string> series_csv_;  // a series given from Python
  Description description_;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_DESCRIPTION_EDITABLE_DESCRIPTION_H
