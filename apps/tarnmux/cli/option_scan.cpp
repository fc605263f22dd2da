#include "apps/tarnmux/cli/option_scan.h"

#include <getopt.h>

#include <string_view>

namespace {

using std::string_view;

// getopt_long's value for a long-only option: past every character a short option can be.
constexpr int kLongOnlyBase = 256;

bool Fail(std::string* pError, std::string message) {
    *pError = std::move(message);
    return false;
}

int ValueOf(const OPTION_RULE& rule, size_t i) {
    return rule.chShort != '\0' ? static_cast<unsigned char>(rule.chShort)
                                : kLongOnlyBase + static_cast<int>(i);
}

const OPTION_RULE* FindRule(std::span<const OPTION_RULE> rules, int nValue) {
    for (size_t i = 0; i < rules.size(); ++i) {
        if (ValueOf(rules[i], i) == nValue) return &rules[i];
    }
    return nullptr;
}

std::string ShortOptionString(std::span<const OPTION_RULE> rules) {
    // ':' first: a missing value is told apart from an unknown option.
    std::string text = ":";
    for (const OPTION_RULE& rule : rules) {
        if (rule.chShort == '\0') continue;
        text += rule.chShort;
        if (rule.bTakesValue) text += ':';
    }
    return text;
}

std::vector<option> LongOptions(std::span<const OPTION_RULE> rules) {
    std::vector<option> options;
    for (size_t i = 0; i < rules.size(); ++i) {
        options.push_back({rules[i].pszLong, rules[i].bTakesValue ? required_argument : no_argument,
                           nullptr, ValueOf(rules[i], i)});
    }
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The words for a long option getopt_long did not take: unknown, or the start of several.
std::string UnknownLongOption(string_view arg, std::span<const OPTION_RULE> rules) {
    const string_view name = arg.substr(2, arg.find('=') == string_view::npos
                                               ? string_view::npos
                                               : arg.find('=') - 2);
    std::string possible;
    int nMatches = 0;
    for (const OPTION_RULE& rule : rules) {
        if (!string_view(rule.pszLong).starts_with(name)) continue;
        possible += std::string(" '--") + rule.pszLong + "'";
        ++nMatches;
    }
    if (nMatches > 1) {
        return "option '--" + std::string(name) + "' is ambiguous; possibilities:" + possible;
    }
    return "unknown option '" + std::string(arg) + "'";
}

// What getopt_long's '?' or ':' meant; arg is the last argument it stepped past.
std::string ScanError(int nResult, string_view arg, std::span<const OPTION_RULE> rules) {
    // A known option comes back with '?' only when it was given a value it does not take;
    // an unknown long option comes back with optopt 0, an unknown short one with its letter.
    const OPTION_RULE* pRule = optopt != 0 ? FindRule(rules, optopt) : nullptr;
    if (nResult == ':' && pRule != nullptr) {
        const std::string name = arg.starts_with("--") ? std::string("--") + pRule->pszLong
                                                       : std::string("-") + pRule->chShort;
        return "option '" + name + "' requires an argument";
    }
    if (pRule != nullptr) {
        return std::string("option '--") + pRule->pszLong + "' doesn't allow an argument";
    }
    if (optopt == 0) return UnknownLongOption(arg, rules);
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
}

}  // namespace

bool ScanOptions(std::span<const char* const> args, std::span<const OPTION_RULE> rules,
                 SCANNED_ARGS* pScanned, std::string* pError) {
    *pScanned = {};
    // getopt_long moves the pointers it is given (operands after options), never the strings.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("tarnmux"));
    for (const char* pszArg : args) argv.push_back(const_cast<char*>(pszArg));
    argv.push_back(nullptr);
    const std::string shortOptions = ShortOptionString(rules);
    const std::vector<option> longOptions = LongOptions(rules);
    const int argc = static_cast<int>(argv.size() - 1);
    // 0 starts getopt afresh; the words of every failure are ours.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int nResult =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (nResult == -1) break;
        const OPTION_RULE* pRule = FindRule(rules, nResult);
        if (nResult == '?' || nResult == ':' || pRule == nullptr) {
            return Fail(pError, ScanError(nResult, argv[optind - 1], rules));
        }
        pScanned->options.push_back({pRule->id, optarg != nullptr ? optarg : ""});
        if (pRule->bStopsScan) return true;
    }
    for (int i = optind; i < argc; ++i) pScanned->operands.emplace_back(argv[i]);
    return true;
}
