#include "inspect/inspect_options.h"

#include <getopt.h>

#include <string_view>
#include <utility>

#include "dos/stop.h"

#ifndef TOVRA_VERSION
#define TOVRA_VERSION "(unknown version)"
#endif

namespace tovra {

const char kInspectVersion[] = "tovra-inspect " TOVRA_VERSION;

namespace {

// getopt_long's codes for the long options without a short one.
enum : int { kJson = 256, kWaiting, kRecord, kUploader, kVersion, kNoTester };

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"json", no_argument, nullptr, kJson},
    {"waiting", no_argument, nullptr, kWaiting},
    {"record", required_argument, nullptr, kRecord},
    {"uploader", required_argument, nullptr, kUploader},
    {"no-tester", no_argument, nullptr, kNoTester},
    {nullptr, 0, nullptr, 0},
};

// "-" returns each operand in its place (code 1), whatever POSIXLY_CORRECT
// says; ":" tells a missing value (':') from an unknown option ('?').
constexpr char kShortOptions[] = "-:h";

[[noreturn]] void UsageError(const std::string& problem) {
  throw Stop::Message(kUsageExitCode, "tovra-inspect: " + problem + " (" + kInspectUsage + ")");
}

// The long name of the option that getopt_long knows by `code`; empty for
// none.
std::string LongName(int code) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == code) return std::string("--") + o->name;
  }
  return "";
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

// The option that getopt_long refused ('?'): `arg` is the argument it
// stood in.
[[noreturn]] void RefusedOption(int code, std::string_view arg) {
  std::string name = LongName(code);
  if (!name.empty()) UsageError(name + " takes no value");
  if (code != 0) UsageError(std::string("unknown option '-") + static_cast<char>(code) + "'");
  UsageError("unknown option '" + std::string(arg.substr(0, arg.find('='))) + "'");
}

// The operands: what to show, and where.
void ReadOperands(std::vector<std::string>& operands, InspectOptions& options) {
  if (operands.size() == 1 && operands[0] == "check") {
    options.kind = InspectKind::kCheck;
    if (options.record || options.waiting || options.uploader) {
      UsageError("--record, --waiting and --uploader select records to show, not a check");
    }
    return;
  }
  if (!operands.empty() && operands[0] == "sample") {
    if (operands.size() != 2) UsageError("sample takes one DIR, where the sample BBS is laid out");
    if (options.json || options.record || options.waiting || options.uploader ||
        options.no_tester) {
      UsageError("sample takes no options");
    }
    options.kind = InspectKind::kSample;
    options.path = std::move(operands[1]);
    if (options.path.empty()) UsageError("the DIR is empty");
    return;
  }
  if (!operands.empty() && operands[0] == "check") {
    UsageError("check takes no PATH: it checks the node directory it is run in");
  }
  if (options.no_tester) UsageError("--no-tester is an option of check");
  if (operands.size() != 2) {
    UsageError("expected users or uploads, then a PATH, or check, or sample DIR");
  }
  if (operands[0] == "users") {
    options.kind = InspectKind::kUsers;
  } else if (operands[0] == "uploads") {
    options.kind = InspectKind::kUploads;
  } else {
    UsageError("unknown file kind '" + operands[0] + "': expected users or uploads, or check");
  }
  options.path = std::move(operands[1]);
  if (options.path.empty()) UsageError("the PATH is empty");
  if (options.kind == InspectKind::kUsers && (options.waiting || options.uploader)) {
    UsageError("--waiting and --uploader select upload records, not users");
  }
}

}  // namespace

InspectOptions ParseInspectOptions(const std::vector<std::string>& args) {
  // getopt_long wants a writable argv, the program's name first.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.emplace_back("tovra-inspect");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());

  InspectOptions options;
  std::vector<std::string> operands;
  optind = 0;  // starts getopt_long afresh, its own state included
  opterr = 0;  // the messages are ours
  for (;;) {
    int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case 1:
        operands.emplace_back(optarg);
        break;
      case 'h':
        options.help = true;
        break;
      case kVersion:
        options.version = true;
        break;
      case kJson:
        options.json = true;
        break;
      case kWaiting:
        options.waiting = true;
        break;
      case kRecord:
        options.record = RecordNumber(optarg);
        break;
      case kUploader:
        options.uploader = optarg;
        break;
      case kNoTester:
        options.no_tester = true;
        break;
      case ':':
        UsageError(LongName(optopt) + " needs a value");
      default:
        RefusedOption(optopt, argv[optind - 1]);
    }
  }
  // After "--", the rest are operands.
  for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);
  if (options.help || options.version) return options;
  ReadOperands(operands, options);
  return options;
}

}  // namespace tovra
