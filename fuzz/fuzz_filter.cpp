// The client data set's filter expressions: any text is either refused (EDatabaseError, when set
// or when switched on) or a filter that can be applied to every record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/data/dataset.h"

namespace {

DataPacket records() {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4, true, true},
              {"NMFILIAL", FieldType::String, 20},
              {"QTCAIXAS", FieldType::Integer},
              {"VRPERC", FieldType::Float},
              {"IDATIVO", FieldType::Boolean},
              {"DTCADASTRO", FieldType::DateTime}};
  p.rows = {
      {"0001", "Centro", 3, 1.5, true, DateTime::fromParts(2024, 1, 10)},
      {"0002", "Água Fria", 10, 2.0, false, DateTime::fromParts(2024, 2, 10)},
      {"0003", "sul", 2, nullptr, true, nullptr},
      {"0004", "O'Brien 100%", nullptr, -0.25, nullptr, DateTime::fromParts(2024, 4, 10)},
  };
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static TClientDataSet& cds = *[] {
    auto* c = new TClientDataSet;
    c->setData(records());
    return c;
  }();
  cds.setFiltered(false);
  // The first byte picks the options, the rest is the expression.
  cds.FilterOptions = (data[0] & 1) ? unsigned(foCaseInsensitive) : 0u;
  const std::string expr(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    cds.setFilter(expr);
    cds.setFiltered(true);  // binds the field names: an unknown one is refused here
  } catch (const EDatabaseError&) {
    return 0;
  }
  int seen = 0;
  for (cds.First(); !cds.Eof(); cds.Next()) ++seen;
  if (seen != cds.RecordCount() || seen > 4) __builtin_trap();
  return 0;
}
