// The one parser of every command's arguments, driven by the command's
// options in the command table, as git's parse-options and GNU getopt_long
// read a command line: "--name VALUE" and "--name=VALUE", "-n VALUE" and
// "-nVALUE", bundled short flags, "--" ending the options, "-" an operand;
// the nearest name suggested for a slip of the keyboard.
#include <algorithm>
#include <cctype>

#include "maptool.h"

namespace {

const char* const HELP_OPTION = "--help";
const char HELP_SHORT = 'h';
const std::size_t NEAR_EDITS = 2;  // edits a slip of the keyboard makes at most

// The edits that turn `a` into `b`: a letter added, left out, changed, or two
// neighbours swapped (optimal string alignment distance).
std::size_t edits(const std::string& a, const std::string& b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The names a command's options may be suggested from: theirs and --help.
std::vector<std::string> option_names(const std::vector<CommandOption>& options)
{
    std::vector<std::string> names;
    for (const CommandOption& option : options) names.push_back(option.name);
    names.push_back(HELP_OPTION);
    return names;
}

// "unknown option X for COMMAND", with the nearest of its options.
FileResult unknown_option(const char* command, const std::vector<CommandOption>& options, const std::string& typed)
{
    std::string sentence = "unknown option " + typed + " for " + command;
    const std::string near = nearest_name(typed, option_names(options));
    if (!near.empty()) sentence += "; did you mean " + near + "?";
    return failure(sentence);
}

const CommandOption* long_option(const std::vector<CommandOption>& options, const std::string& name)
{
    for (const CommandOption& option : options)
        if (name == option.name) return &option;
    return nullptr;
}

const CommandOption* short_option(const std::vector<CommandOption>& options, char name)
{
    for (const CommandOption& option : options)
        if (option.short_name != 0 && option.short_name == name) return &option;
    return nullptr;
}

// Whether `argument` is an operand where an option could stand: "-", or a
// number such as "-1" (no option is a digit).
bool is_operand(const std::string& argument)
{
    return argument.size() < 2 || argument[0] != '-' || std::isdigit(static_cast<unsigned char>(argument[1]));
}

}  // namespace

std::string nearest_name(const std::string& typed, const std::vector<std::string>& names)
{
    std::string best;
    std::size_t best_edits = NEAR_EDITS + 1;
    for (const std::string& name : names) {
        const std::size_t made = edits(typed, name);
        if (made < best_edits && made < name.size() / 2 + 1) {
            best = name;
            best_edits = made;
        }
    }
    if (!best.empty()) return best;
    // The start of one name only ("--pic" for --picture).
    for (const std::string& name : names) {
        if (typed.size() < 3 || name.rfind(typed, 0) != 0) continue;
        if (!best.empty()) return "";
        best = name;
    }
    return best;
}

FileResult parse_command_line(const char* command, const std::vector<CommandOption>& options,
                              const std::vector<std::string>& arguments, CommandLine& line)
{
    bool ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (ended || is_operand(argument)) {
            line.arguments.push_back({.option = nullptr, .value = argument, .after_dashes = ended});
            continue;
        }
        if (argument == "--") {
            ended = true;
            continue;
        }
        if (argument[1] == '-') {
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            const CommandOption* option = long_option(options, name);
            const bool takes_value = option != nullptr && option->takes_value;
            if (equals != std::string::npos && (name == HELP_OPTION || (option != nullptr && !takes_value)))
                return failure(name + " takes no value, not " + quoted_text(argument.substr(equals + 1)));
            if (name == HELP_OPTION) {
                line.help = true;  // as git does, help is printed whatever follows
                return {};
            }
            if (option == nullptr) return unknown_option(command, options, name);
            Argument given{.option = option};
            if (equals != std::string::npos) {
                given.value = argument.substr(equals + 1);
            } else if (option->takes_value) {
                if (i + 1 >= arguments.size()) return failure(name + " needs a value");
                given.value = arguments[++i];
            }
            line.arguments.push_back(given);
            continue;
        }
        // Short options: flags bundled, the last may take the rest or the next argument as its value.
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const std::string name = std::string("-") + argument[at];
            if (argument[at] == HELP_SHORT) {
                line.help = true;
                return {};
            }
            const CommandOption* option = short_option(options, argument[at]);
            if (option == nullptr) return unknown_option(command, options, name);
            Argument given{.option = option};
            if (option->takes_value && at + 1 < argument.size()) {
                given.value = argument.substr(at + 1);
                at = argument.size();
            } else if (option->takes_value) {
                if (i + 1 >= arguments.size()) return failure(std::string(option->name) + " needs a value");
                given.value = arguments[++i];
            }
            line.arguments.push_back(given);
        }
    }
    return {};
}

bool given(const CommandLine& line, const std::string& name)
{
    return std::any_of(line.arguments.begin(), line.arguments.end(),
                       [&](const Argument& argument) { return argument.option != nullptr && name == argument.option->name; });
}

std::string value_of(const CommandLine& line, const std::string& name, const std::string& fallback)
{
    std::string value = fallback;
    for (const Argument& argument : line.arguments)
        if (argument.option != nullptr && name == argument.option->name) value = argument.value;
    return value;
}

std::vector<std::string> operands(const CommandLine& line)
{
    std::vector<std::string> found;
    for (const Argument& argument : line.arguments)
        if (argument.option == nullptr) found.push_back(argument.value);
    return found;
}
