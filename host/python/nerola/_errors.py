"""The errors the module raises, with what a user needs to act on them."""

import re

# "file:line:column: message", "file:line: message" or "file: message", as
# the description reader writes each problem.
_POSITIONED = re.compile(r"^(?P<file>.*?)(?::(?P<line>\d+))?(?::(?P<column>\d+))?: (?P<message>.*)$")


class DescriptionError(ValueError):
    """A description, one of its files or a name it gives is wrong.

    ``str(error)`` lists every problem found, one per line, each with its
    position. ``problems`` holds them as (file, line, column, message) with
    line and column 0 where unknown; ``file``, ``line`` and ``column`` are
    those of the first.
    """

    def __init__(self, text):
        super().__init__(text)
        self.problems = []
        for line in str(text).splitlines():
            match = _POSITIONED.match(line)
            if match:
                self.problems.append((
                    match["file"],
                    int(match["line"] or 0),
                    int(match["column"] or 0),
                    match["message"],
                ))
            else:
                self.problems.append(("", 0, 0, line))
        first = self.problems[0] if self.problems else ("", 0, 0, "")
        self.file, self.line, self.column = first[0], first[1], first[2]


class PlantKeyError(KeyError):
    """A name that cannot be set or read: unknown, or a slot the plant
    computes itself. The message is the description reader's, with the
    nearest known name for a typo."""

    def __str__(self):
        # A KeyError shows its argument quoted; this one is a sentence.
        return str(self.args[0]) if self.args else ""


class LoadError(RuntimeError):
    """A model library is missing or is not the one the host expects."""
