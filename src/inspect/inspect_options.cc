#include "inspect/inspect_options.h"

#include <string_view>
#include <utility>

#include "dos/stop.h"

namespace tovra {
namespace {

[[noreturn]] void UsageError(const std::string& problem) {
  throw Stop::Message(kUsageExitCode, "tovra-inspect: " + problem + " (" + kInspectUsage + ")");
}

// A record number: decimal digits only, below 2^31 (no record file of the
// BBS can hold more records than that).
int64_t RecordNumber(const std::string& text) {
  if (text.empty() || text.size() > 10)
    UsageError("--record needs a record number, not '" + text + "'");
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') UsageError("--record needs a record number, not '" + text + "'");
    n = n * 10 + (c - '0');
  }
  if (n > 0x7FFFFFFF) UsageError("--record " + text + " is too large");
  return n;
}

}  // namespace

InspectOptions ParseInspectOptions(const std::vector<std::string>& args) {
  InspectOptions options;
  std::vector<std::string> operands;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    size_t eq = arg.find('=');
    if (arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto take_value = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 >= args.size()) UsageError(name + " needs a value");
      return args[++i];
    };
    auto no_value = [&] {
      if (value) UsageError(name + " takes no value");
    };
    if (name == "--") {
      no_value();
      options_ended = true;
    } else if (name == "--help" || name == "-h") {
      no_value();
      options.help = true;
    } else if (name == "--json") {
      no_value();
      options.json = true;
    } else if (name == "--waiting") {
      no_value();
      options.waiting = true;
    } else if (name == "--record") {
      options.record = RecordNumber(take_value());
    } else if (name == "--uploader") {
      options.uploader = take_value();
    } else {
      UsageError("unknown option '" + name + "'");
    }
  }
  if (options.help) return options;
  if (operands.size() != 2) UsageError("expected users or uploads, then a PATH");
  if (operands[0] == "users") {
    options.kind = InspectKind::kUsers;
  } else if (operands[0] == "uploads") {
    options.kind = InspectKind::kUploads;
  } else {
    UsageError("unknown file kind '" + operands[0] + "': expected users or uploads");
  }
  options.path = std::move(operands[1]);
  if (options.path.empty()) UsageError("the PATH is empty");
  if (options.kind == InspectKind::kUsers && (options.waiting || options.uploader)) {
    UsageError("--waiting and --uploader select upload records, not users");
  }
  return options;
}

}  // namespace tovra
