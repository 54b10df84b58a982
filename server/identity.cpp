/*
 * Turns the text of an identities file into a list of token hashes, each with the caller it stands
 * for, and finds the caller a presented token belongs to. Tokens are hashed on both sides, so the
 * stored list holds no plain token. reload() builds a new immutable list before it takes the mutex
 * and swaps the pointer: a faulty file leaves the old list in use, and an identify() already
 * running finishes on the list it picked up. The caller of the running call travels apart from
 * this, in a thread-local pointer that CurrentCallerScope sets and restores.
 */
#include "server/identity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "frame/net/http_server.h"

namespace {

// High nibble first: the byte 0x0A gives "0a". The digits are lower case, as parse() makes those
// it reads, so hashes from both sources compare equal.
std::string hex(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  // Without this exit a blank string would reach substr with npos as its start, which throws.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for UTF-8 bytes; hence
  // the cast.
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// Borrowed, not owned: it points at the object given to the innermost CurrentCallerScope of this
// thread.
thread_local const CallerIdentity* t_caller = nullptr;

constexpr std::size_t kMinTokenLength = 32;

}  // namespace

std::string tokenHash(const std::string& token) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // n receives the digest's length, 32 for SHA-256, so the result has 7 + 64 = 71 characters, the
  // length parse() demands.
  if (EVP_Digest(token.data(), token.size(), md, &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponível");
  return "sha256:" + hex(md, n);
}

std::string newToken() {
  unsigned char b[32];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("não foi possível gerar um token aleatório");
  return hex(b, sizeof b);
}

CallerPtr localIdentity() {
  // The static pointer keeps the object alive for the whole process, which lets currentCaller()
  // return a reference to it.
  static const CallerPtr local = std::make_shared<CallerIdentity>(CallerIdentity{"local", true, {}, true});
  return local;
}

CallerPtr boundLocalIdentity(const std::string& branch) {
  return std::make_shared<CallerIdentity>(CallerIdentity{"local", false, {branch}, true});
}

std::vector<IdentityStore::Entry> IdentityStore::parse(const std::string& text, const std::string& where,
                                                       bool* single) {
  std::vector<Entry> out;
  std::istringstream in(text);
  std::string line;
  // The older form: the first line is the token itself.
  {
    std::getline(in, line);
    const std::string first = trim(line);
    // An identity line has blanks between its fields, so a first line without blanks that is no
    // comment can only be the older form.
    if (!first.empty() && first[0] != '#' && first.find_first_of(" \t") == std::string::npos) {
      // A stray word or a pasted hash line would otherwise be a full-access token.
      if (lower(first).rfind("sha256:", 0) == 0)
        throw std::runtime_error(where +
                                 ":1: um token na forma sha256: só vale numa linha de identidade "
                                 "(NOME sha256:HASH FILIAIS ACESSO); gere uma com vnd-server new-token");
      if (first.size() < kMinTokenLength)
        throw std::runtime_error(where + ":1: token curto demais (" + std::to_string(first.size()) +
                                 " caracteres; mínimo " + std::to_string(kMinTokenLength) +
                                 "); gere um com vnd-server new-token");
      if (single) *single = true;
      out.push_back({std::make_shared<CallerIdentity>(CallerIdentity{"token", true, {}, true}), tokenHash(first)});
      return out;
    }
    in.clear();
    in.str(text);
  }
  if (single) *single = false;
  // Names are entered in lower case, so "Caixa" and "caixa" count as the same identity.
  std::set<std::string> names, hashes;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    auto fault = [&](const std::string& why) {
      return std::runtime_error(where + ":" + std::to_string(lineNo) + ": " + why);
    };
    std::istringstream fields(t);
    std::string name, hash, branches, access, extra;
    fields >> name >> hash >> branches >> access;
    // Fewer than four fields leave access empty; a fifth lands in extra. A branch list with a
    // blank after its comma, "0001, 0002", is therefore refused too.
    if (access.empty() || (fields >> extra))
      throw fault("esperado NOME sha256:HASH FILIAIS (todas ou 0001,0002) ACESSO (escrita ou leitura)");
    const std::string h = lower(hash);
    if (h.rfind("sha256:", 0) != 0 || h.size() != 7 + 64 ||
        h.find_first_not_of("0123456789abcdef", 7) != std::string::npos)
      throw fault("o token deve estar como sha256: e 64 dígitos hexadecimais (vnd-server hash-token), nunca em claro");
    if (!names.insert(lower(name)).second) throw fault("identidade " + name + " repetida");
    if (!hashes.insert(h).second) throw fault("token repetido (identidade " + name + ")");
    CallerIdentity id;
    id.name = name;
    if (lower(branches) == "todas") {
      id.allBranches = true;
    } else {
      id.allBranches = false;
      std::istringstream list(branches);
      std::string b;
      while (std::getline(list, b, ',')) {
        // "1,,2" is refused for its empty middle item, while the comma ending "1," yields no
        // further item and passes.
        if (b.empty() || b.size() > 4 || b.find_first_not_of("0123456789") != std::string::npos)
          throw fault("filial inválida \"" + b + "\": códigos de até 4 dígitos separados por vírgula, ou todas");
        // Pads to four digits: "12" becomes "0012".
        id.branches.push_back(std::string(4 - b.size(), '0') + b);
      }
      if (id.branches.empty()) throw fault("nenhuma filial informada");
    }
    const std::string a = lower(access);
    if (a == "escrita") id.canWrite = true;
    else if (a == "leitura") id.canWrite = false;
    else throw fault("acesso deve ser escrita ou leitura, não \"" + access + "\"");
    out.push_back({std::make_shared<CallerIdentity>(std::move(id)), h});
  }
  if (out.empty()) throw std::runtime_error(where + ": nenhuma identidade declarada");
  return out;
}

IdentityStore::IdentityStore(const std::string& path) : path_(path) { reload(); }

void IdentityStore::reload() {
  // Any permission bit for group or others is enough to refuse the file: 0640 leaves 040 after the
  // mask, 0600 leaves 0.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0)
    throw std::runtime_error("não foi possível ler o arquivo de identidades " + path_);
  // As for a single token: a file others can read is refused (its tokens could be replayed).
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    throw std::runtime_error("o arquivo de token " + path_ +
                             " pode ser lido por outros usuários; restrinja-o ao dono (chmod 600)");
  std::ifstream in(path_);
  if (!in) throw std::runtime_error("não foi possível ler o arquivo de identidades " + path_);
  std::stringstream text;
  text << in.rdbuf();
  bool single = false;
  // Everything that can throw on a faulty file happens before the lock, so the members change
  // together or not at all.
  auto entries = std::make_shared<const std::vector<Entry>>(parse(text.str(), path_, &single));
  std::lock_guard lock(mu_);
  entries_ = std::move(entries);
  single_ = single;
}

CallerPtr IdentityStore::identify(const std::string& bearer) const {
  // This copy of the pointer keeps the list alive during the search, even if reload() replaces it
  // meanwhile, and the lock is held only for the copy.
  std::shared_ptr<const std::vector<Entry>> entries;
  {
    std::lock_guard lock(mu_);
    entries = entries_;
  }
  const std::string h = tokenHash(bearer);
  CallerPtr found;
  // The comparison stands left of the test on found, so it also runs for the entries after a
  // match.
  for (const Entry& e : *entries)
    if (constantTimeEquals(e.hash, h) && !found) found = e.identity;
  return found;
}

std::size_t IdentityStore::size() const {
  std::lock_guard lock(mu_);
  return entries_->size();
}

bool IdentityStore::singleToken() const {
  std::lock_guard lock(mu_);
  return single_;
}

const CallerIdentity& currentCaller() { return t_caller ? *t_caller : *localIdentity(); }

// Scopes nest: each puts back the caller it replaced, so they must end in reverse order on the
// thread that opened them, and `who` must outlive the scope.
CurrentCallerScope::CurrentCallerScope(const CallerIdentity& who) : previous_(t_caller) { t_caller = &who; }
CurrentCallerScope::~CurrentCallerScope() { t_caller = previous_; }
