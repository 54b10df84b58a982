/*
 * Normalizes a photo name and decides whether it may be stored. photoNameError trims through
 * photoNameStored, so it judges the same text that would be saved, then reports the first rule
 * broken, with an empty result meaning acceptance. The length limit counts characters, not bytes,
 * which is why the text is decoded as UTF-8 first.
 */
#include "frame/data/photo_name.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters of valid UTF-8 text; -1 when the text is not valid UTF-8 or holds a control
// character.
long long charactersOf(std::string_view s) {
  long long n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return -1;
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte gives 0 and is refused.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) return -1;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return -1;
    if (len == 2 && c < 0xc2) return -1;                                                  // overlong
    if (len == 2 && c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0) return -1;  // C1 controls
    i += len;
  }
  return n;
}

}  // namespace

std::string photoNameStored(std::string_view typed) {
  std::size_t b = 0, e = typed.size();
  while (b < e && isBlank(typed[b])) ++b;
  while (e > b && isBlank(typed[e - 1])) --e;
  return std::string(typed.substr(b, e - b));
}

std::string photoNameError(std::string_view typed) {
  const std::string name = photoNameStored(typed);
  if (name.empty()) return {};
  const std::string quoted = "Foto do produto \"" + name + "\": ";
  const long long chars = charactersOf(name);
  // Must come before the cast below, where -1 would become a huge count and be reported as a name
  // too long.
  if (chars < 0) return "Foto do produto: o nome tem caracteres inválidos.";
  if (std::size_t(chars) > kPhotoNameWidth)
    return quoted + "no máximo " + std::to_string(kPhotoNameWidth) + " caracteres.";
  if (name.find_first_of("/\\:") != std::string::npos)
    return quoted + "informe somente o nome do arquivo, sem diretório; o diretório das fotos é o do caixa.";
  if (name.find_first_of("<>\"|?*") != std::string::npos)
    return quoted + "o nome do arquivo não pode ter os caracteres < > \" | ? *.";
  // This also refuses "." and "..".
  if (name.back() == '.') return quoted + "o nome do arquivo não pode terminar em ponto.";
  return {};
}
