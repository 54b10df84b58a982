/*
 * Checks the text of --open and converts it into an entry name and typed arguments, without
 * calling anything. parseOpenEntry cuts the name at the first colon and looks it up in the
 * package; the arguments then come from the caller's menu lookup or from the text after the colon.
 * Each refusal returns false with a message in `error`.
 */
#include "host/open_entry.h"

#include <charconv>

namespace {

std::string usage(const vnd::EntryPoint& e) {
  std::string u = "--open " + std::string(e.name) + ":";
  // For an entry with three arguments this gives "--open NAME:ARG1,ARG2,ARG3".
  for (std::size_t i = 0; i < e.args.size(); ++i) u += i ? ",ARG" + std::to_string(i + 1) : "ARG1";
  return u;
}

std::vector<std::string> splitArgs(const std::string& text) {
  // Empty parts stay: an entry may take an empty string ("--open CriaExpConfCaixa:,001,0001").
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const auto comma = text.find(',', from);
    // After the last comma the count is far larger than the text, and substr stops at its end.
    // ",001" gives "" and "001"; an empty text gives one empty part, so "NAME:" passes one empty
    // argument.
    parts.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

}  // namespace

bool parseOpenEntry(const vnd::VndPackage& pkg, const std::string& spec, const MenuArgsLookup& menuArgs,
                    std::string& name, vnd::PkgArgs& args, std::string& error) {
  const auto colon = spec.find(':');
  name = spec.substr(0, colon);
  args.clear();
  const vnd::EntryPoint* e = pkg.find(name);
  if (!e) {
    error = "--open: não há ponto de entrada " + name;
    return false;
  }
  // Checked before the colon is looked at: no text can stand for an object, so such an entry is
  // refused with or without arguments.
  for (vnd::ArgKind k : e->args)
    if (k == vnd::ArgKind::Pointer) {
      error =
          "--open: " + name + " recebe objetos da tela que o chama (" + e->description + ") e só abre a partir dela";
      return false;
    }
  if (colon == std::string::npos) {
    // The menu comes first, so an entry with parameters can be opened by its name alone when the
    // menu lists it.
    if (menuArgs && menuArgs(e->name, args)) return true;
    if (e->args.empty()) return true;
    error = "--open: " + name + " pede " + std::to_string(e->args.size()) + " argumento(s) (" + e->description +
            "): " + usage(*e);
    return false;
  }
  if (e->args.empty()) {
    error = "--open: " + name + " não recebe argumentos";
    return false;
  }
  const std::vector<std::string> parts = splitArgs(spec.substr(colon + 1));
  if (parts.size() != e->args.size()) {
    error = "--open: " + name + " pede " + std::to_string(e->args.size()) + " argumento(s) (" + e->description +
            "), recebeu " + std::to_string(parts.size()) + ": " + usage(*e);
    return false;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (e->args[i] == vnd::ArgKind::Int) {
      int n = 0;
      const std::string& p = parts[i];
      const auto r = std::from_chars(p.data(), p.data() + p.size(), n);
      // The whole part must be a number in the range of int: "-5" passes, while "12x", "+5", " 5"
      // and 99999999999 are refused.
      if (p.empty() || r.ec != std::errc() || r.ptr != p.data() + p.size()) {
        error = "--open: o argumento " + std::to_string(i + 1) + " de " + name + " precisa ser um número, não \"" + p +
                "\"";
        // Earlier parts may already be converted; clearing them leaves the caller no half-filled
        // list.
        args.clear();
        return false;
      }
      args.emplace_back(n);
    } else {
      args.emplace_back(parts[i]);
    }
  }
  return true;
}
