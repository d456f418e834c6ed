#include "written_form.h"

#include "field_value.h"
#include "shortest_number.h"

namespace qtx {

bool IsWrittenForm(std::string_view text) { return ScanNumber(text).WrittenForm; }

static_assert(LongestNumber >= ShortestNumberRoom);

char* FormatNumber(double value, char* out) {
  // The shortest text that reads back as exactly this double, with a period whatever the
  // locale, byte for byte as std::to_chars writes it, in fewer instructions. A zero is
  // written 0, never -0: a read -0, or a correction that gives -0.0, is no negative value.
  return WriteShortestNumber(out, value == 0 ? 0.0 : value);
}

}  // namespace qtx
