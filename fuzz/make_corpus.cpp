// Writes the fuzzers' seed corpora from real encoded messages: fuzz_make_corpus <fuzz/corpus>.
// Run again after a change of the wire format or the protocol, and commit the files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/data/packet.h"
#include "frame/net/protocol.h"

namespace {

namespace fs = std::filesystem;

// The token fuzz_http_request's server expects.
constexpr const char* kToken = "fuzz-token-0123456789abcdef0123456789";

// Makes the whole directory chain first, because an ofstream opens no file in a directory that
// does not exist. A seed of the same name is overwritten, so a second run replaces files instead
// of adding to them. Binary mode keeps the bytes exact, CR LF pairs and zero bytes included.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The rows vary what the encoder meets: a full row, one with a negative number, a leap day and a
// null memo, and one where all but the key and memo are null. The last memo is an empty string, so
// both null and "" occur in that column. Values follow the order of the fields, which changes()
// relies on by index.
DataPacket branches() {
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4, true, true},
              {"NMFILIAL", FieldType::String, 20},
              {"QTCAIXAS", FieldType::Integer},
              {"VRPERC", FieldType::Float},
              {"IDATIVO", FieldType::Boolean},
              {"DTCADASTRO", FieldType::DateTime},
              {"DSOBS", FieldType::Memo}};
  p.rows = {
      {"0001", "Centro", 3, 1.5, true, DateTime::fromParts(2024, 1, 10), "linha 1\nlinha 2"},
      {"0002", "Água Fria", -10, 2.0, false, DateTime::fromParts(2024, 2, 29), nullptr},
      {"0003", nullptr, nullptr, nullptr, nullptr, nullptr, ""},
  };
  return p;
}

// One row of each kind. The insert carries only new values, the delete only the original ones, and
// the modification carries both plus its change flags.
ChangeSet changes() {
  const DataPacket p = branches();
  ChangeSet c;
  c.fields = p.fields;
  ChangeRow ins;
  ins.kind = ChangeKind::Insert;
  ins.values = p.rows[0];
  ChangeRow mod;
  mod.kind = ChangeKind::Modify;
  mod.original = p.rows[1];
  mod.values = p.rows[1];
  mod.values[1] = Variant("Água Quente");
  // One flag per field, in field order. Only index 1, NMFILIAL, is set, matching the single value
  // replaced above; a field added to branches() needs a flag here too.
  mod.changed = {false, true, false, false, false, false, false};
  ChangeRow del;
  del.kind = ChangeKind::Delete;
  del.original = p.rows[2];
  c.rows = {ins, mod, del};
  return c;
}

// `extra` is placed between two headers, so it must be whole header lines, each ending in CR LF.
// The length is counted in bytes from the body, which keeps accented text correct.
std::string post(const std::string& path, const std::string& body, const std::string& extra = {}) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
         "\r\nContent-Type: application/json\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string chunked(const std::string& path, const std::string& body) {
  std::string out = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
                    "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The half rounds down, so 5 bytes are split into 2 and 3. The body needs at least two bytes:
  // with one, the first part would be empty and its zero size would already mark the end of the
  // body.
  const std::size_t half = body.size() / 2;
  for (const std::string& part : {body.substr(0, half), body.substr(half)}) {
    char size[32];
    // Chunk sizes are hexadecimal in HTTP: a part of 26 bytes is announced as 1a.
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s <pasta do corpus>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const DataPacket packet = branches();
  const ChangeSet delta = changes();

  put(root / "packet", "branches", encodePacket(packet));
  put(root / "packet", "empty", encodePacket(DataPacket{}));
  put(root / "packet", "fields_only", encodePacket(DataPacket{packet.fields, {}}));
  // Stored with the packets because fuzz_packet gives every input to both decoders, the packet one
  // and the change set one.
  put(root / "packet", "change_set", encodeChangeSet(delta));

  // Mixes scalars, a date, a packet, a change set and a default-constructed value, so that one
  // seed reaches many of the argument encodings.
  const std::string request =
      encodeRequest({RpcValue("0001"), RpcValue(42), RpcValue(2.5), RpcValue(true),
                     RpcValue(DateTime::fromParts(2024, 3, 1)), RpcValue(packet), RpcValue(delta), RpcValue()});
  put(root / "protocol", "request", request);
  put(root / "protocol", "request_empty", encodeRequest({}));
  put(root / "protocol", "reply_packet", encodeReply(RpcReply::success(RpcValue(packet))));
  put(root / "protocol", "reply_delta", encodeReply(RpcReply::success(RpcValue(delta))));
  put(root / "protocol", "reply_scalar", encodeReply(RpcReply::success(RpcValue("texto"))));
  put(root / "protocol", "reply_error", encodeReply(RpcReply::failure("Registro alterado por outro usuário.", 409)));
  // The next two are raw wire bytes without JSON around them, the form decodeBinaryReply reads;
  // the base64 seed after them wraps the same packet as text.
  put(root / "protocol", "binary_packet", encodePacket(packet));
  put(root / "protocol", "binary_delta", encodeChangeSet(delta));
  put(root / "protocol", "base64", base64Encode(encodePacket(packet)));

  const std::string small = encodeRequest({RpcValue("0001"), RpcValue(packet)});
  put(root / "http_request", "post", post("/rpc/Fuzz.rdmEcho/Echo", small));
  put(root / "http_request", "post_binary",
      post("/rpc/Fuzz.rdmEcho/Echo", small, "Accept: application/x-vnd-packet\r\n"));
  // Save is the one method that the fuzz server's dispatcher reports as writing. The body follows
  // the headers at once, without waiting for the interim reply that Expect asks for.
  put(root / "http_request", "post_save_continue",
      post("/rpc/Fuzz.rdmEcho/Save", encodeRequest({RpcValue(delta)}), "Expect: 100-continue\r\n"));
  put(root / "http_request", "post_fail_keepalive",
      post("/rpc/Fuzz.rdmEcho/Fail", "{\"args\":[]}", "Connection: keep-alive\r\n"));
  put(root / "http_request", "chunked", chunked("/rpc/Fuzz.rdmEcho/Echo", small));
  put(root / "http_request", "health", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Three requests back to back in one input, so the reader must find where each body ends to see
  // the next. The last names an object the dispatcher does not know, which it answers with a 404
  // failure.
  put(root / "http_request", "pipelined",
      post("/rpc/Fuzz.rdmEcho/Echo", "{\"args\":[1]}") + "GET /health HTTP/1.1\r\nHost: x\r\n\r\n" +
          post("/rpc/Outro.rdmX/Y", "{}"));
  put(root / "http_request", "no_token",
      "POST /rpc/Fuzz.rdmEcho/Echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");

  // A first byte for the options (bit 0: case-insensitive), then the expression.
  const struct {
    bool caseInsensitive;
    const char* expr;
  } filters[] = {
      {false, "IDATIVO = True"},
      {false, "QTCAIXAS > 2 AND QTCAIXAS <= 10"},
      {false, "QTCAIXAS >= 10 OR VRPERC < 1"},
      {false, "NOT (IDATIVO = False) AND QTCAIXAS IS NOT NULL"},
      {false, "VRPERC = NULL OR QTCAIXAS = NULL"},
      {false, "DTCADASTRO >= '2024-04-01'"},
      {false, "NMFILIAL = 'O''Brien 100%' OR [CDFILIAL] = \"0001\""},
      {true, "NMFILIAL LIKE '%água%'"},
      {false, "NMFILIAL LIKE '100!%%' ESCAPE '!'"},
      {false, "NMFILIAL NOT LIKE 'C_ntro'"},
      {false, "CDFILIAL = 3"},
  };
  int n = 0;
  // The option byte is built as a one-character string because a zero byte in a C string would end
  // it. Files are numbered by position, expr1 to expr11, so an entry inserted in the middle shifts
  // the names after it.
  for (const auto& f : filters)
    put(root / "filter", "expr" + std::to_string(++n), std::string(1, f.caseInsensitive ? '\x01' : '\x00') + f.expr);
  return 0;
}
