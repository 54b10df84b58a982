// Photo names of a product, as the grid, the automatic product change and the server take them:
// each is accepted by all three (stored as `stored`, null for "") or refused by all three.
#pragma once

#include <string>
#include <vector>

struct PhotoNameCase {
  std::string typed;
  bool accepted;
  std::string stored;  // when accepted; "" = no photo (null)
};

inline std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

inline const std::vector<PhotoNameCase>& photoNameCases() {
  static const std::vector<PhotoNameCase> cases = {
      {"arroz.jpg", true, "arroz.jpg"},
      {"  arroz.jpg ", true, "arroz.jpg"},
      {"fotos/arroz.jpg", false, ""},
      {"fotos\\arroz.jpg", false, ""},
      {"C:arroz.jpg", false, ""},
      {"../arroz.jpg", false, ""},
      {"..", false, ""},
      {"arroz?.jpg", false, ""},
      {"arroz.", false, ""},
      {std::string(30, 'a'), true, std::string(30, 'a')},
      {std::string(31, 'a'), false, ""},
      // The width counts characters, not bytes: 30 characters of 56 bytes fit.
      {repeated("ã", 26) + ".jpg", true, repeated("ã", 26) + ".jpg"},
      {repeated("ã", 27) + ".jpg", false, ""},
      {"", true, ""},
  };
  return cases;
}
