// SPDX-License-Identifier: MIT
// Writes cutconv's bash completion to the file it is given, made from the command and
// option tables when cutconv is built, so that each command is offered the options it
// takes and the files it reads, and each option's argument is completed for what it is.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/cutconv/command_line.h"
#include "tools/cutconv/commands.h"

namespace {

using cutconv::CommandEntry;

// "*.[pP][nN][gG]" for ".png": the names of any case with that extension.
std::string anyCase(const std::string& extension) {
  // The star stands for the rest of the name, so an empty extension gives a glob that matches
  // every name.
  std::string glob = "*";
  for (char c : extension) {
    // In ASCII a capital is 32 below its small letter. Only small letters become a pair; a capital
    // in the extension would be copied and match only itself.
    if (c >= 'a' && c <= 'z')
      glob += std::string("[") + static_cast<char>(c - 32) + c + "]";
    else
      glob += c;
  }
  return glob;
}

// Puts one space between words and none at the ends. The script's lookup of long options depends
// on this: it adds a space at each end and searches for the word with its spaces, so that no
// option matches as part of a longer one.
std::string join(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// The completion of an option's argument, by the argument's name in the table; false
// for a name this program does not know, so that a new kind is decided, not guessed.
bool valueCompletion(const std::string& argument, std::string& code) {
  if (argument == "OUT") {
    // This code is pasted into the script's _cutconv function and runs there, so command and cur
    // must stay the names of that function's local variables.
    code = "_cutconv_files \"$(_cutconv_output_glob \"$command\")\" \"$cur\"";
  } else if (argument == "FILE") {
    code = "_cutconv_files '" + anyCase(".pal") + "' \"$cur\"";
  } else if (argument == "COLOR") {
    code = "COMPREPLY=($(compgen -W 'white black' -- \"$cur\"))";
  } else if (argument == "N") {
    // The colon is bash's command that does nothing: COMPREPLY stays empty and no number is
    // suggested.
    code = ":";
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Goes through the command table once to collect option lists and case arms as bash text, then
// puts them in place of the marks in a fixed script and writes the result. An option argument of
// unknown kind ends the run before the output file is opened.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: cutconv_bash_completion OUT\n", stderr);
    return 2;
  }
  std::vector<std::string> every, longValues;
  std::string shortValues, optionCases, valueCases, outputCases;
  for (const CommandEntry& command : cutconv::commandTable()) {
    std::vector<std::string> words;
    for (const cutconv::OptionSpelling& option : cutconv::optionsFor(command.command)) {
      for (const std::string& name : {option.shortName, option.longName}) {
        if (name.empty()) continue;
        // Added before the check for known names, because each command lists all its own options
        // even when an earlier command has them too.
        words.push_back(name);
        bool known = false;
        for (const std::string& word : every) known = known || word == name;
        // What follows runs once for a spelling, at the first command that has it. An option
        // shared by commands therefore needs the same kind of argument in all of them.
        if (known) continue;
        every.push_back(name);
        if (option.argument.empty()) continue;
        std::string code;
        if (!valueCompletion(option.argument, code)) {
          std::fprintf(stderr, "bash_completion: no completion for an argument named %s\n",
                       option.argument.c_str());
          return 1;
        }
        // A two-character name is a short option, and only its letter is kept: -o adds "o". The
        // script looks for these letters one by one inside grouped options.
        if (name.size() == 2) {
          shortValues += name[1];
        } else {
          longValues.push_back(name);
        }
        // Both spellings come through here; waiting for the long one gives a single arm for the
        // pair, such as "-o | --output)".
        if (name == option.longName) {
          valueCases += "    " + (option.shortName.empty() ? "" : option.shortName + " | ") +
                        option.longName + ") " + code + " ;;\n";
        }
        // The output globs belong to commands, not to this option, so all commands that write
        // something get their arm here in one go.
        if (name == option.longName && option.argument == "OUT") {
          for (const CommandEntry& c : cutconv::commandTable()) {
            if (*c.writes != '\0')
              outputCases +=
                  std::string("    ") + c.name + ") echo '" + anyCase(c.writes) + "' ;;\n";
          }
        }
      }
    }
    // The single quotes keep bash from expanding the glob when the arm runs; it has to reach
    // _cutconv_files as a pattern.
    optionCases += std::string("    ") + command.name + ") options='" + join(words) + "' inputs='" +
                   anyCase(command.reads) + "' ;;\n";
  }
  std::vector<std::string> commands, named;
  for (const CommandEntry& command : cutconv::commandTable()) {
    commands.push_back(command.name);
    if (command.outputNamed) named.push_back(command.name);
  }
  // The commands whose second name is the output (a case pattern; one no command has
  // when there is none).
  std::string namedPattern;
  for (const std::string& name : named) namedPattern += (namedPattern.empty() ? "" : "|") + name;
  // An empty pattern would leave a bare parenthesis in the case statement, and bash could not
  // parse the script.
  if (namedPattern.empty()) namedPattern = "-";

  // The raw string needs its own delimiter, since the shell code contains a parenthesis followed
  // by a quote, which would end a plain one. In grouped short options the first letter that takes
  // a value decides: if o does, -xo takes the next word and is then looked up as -o, while -ofile
  // already carries its value.
  std::string script =
      R"bash(# bash completion for cutconv, made from its option table when cutconv is built: its
# commands, the options each command takes, and the files each one reads and writes.

# Adds the names that match the glob $1, and folders, that start with the word $2.
# One name a line, so that a name with a space stays one name; bash quotes it.
_cutconv_files() {
  local IFS=$'\n' word=$2
  # The word as typed: a quote it opens and backslashes are not part of the name.
  [[ $word == [\'\"]* ]] && word=${word:1}
  word=${word//\\/}
  compopt -o filenames 2>/dev/null
  COMPREPLY+=($(compgen -f -X "!$1" -- "$word") $(compgen -d -- "$word"))
}

# The glob of what the command $1 writes.
_cutconv_output_glob() {
  case $1 in
@OUTPUTS@  esac
}

# Whether the option word $1 takes the next word as its argument.
_cutconv_takes_value() {
  case $1 in
    --*) [[ " @LONG_VALUES@ " == *" $1 "* ]] ;;
    -*)
      local k
      for ((k = 1; k < ${#1}; k++)); do
        if [[ @SHORT_VALUES@ == *"${1:k:1}"* ]]; then
          ((k == ${#1} - 1))
          return
        fi
      done
      return 1
      ;;
    *) return 1 ;;
  esac
}

_cutconv() {
  local cur=${COMP_WORDS[COMP_CWORD]} command="" option="" prefix="" ended=""
  local positional=0 i word
  COMPREPLY=()
  # The command, how many names follow it, and whether the word is an option's
  # argument: given after it (-o OUT), or after = (--palette=FILE, which bash splits
  # into --palette, = and FILE while = is one of its word breaks).
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $ended && $word == -- ]]; then
      ended=1
    elif [[ -z $ended && $word == -?* ]]; then
      if [[ ${COMP_WORDS[i + 1]} == = ]]; then
        ((i + 1 == COMP_CWORD)) && option=$word cur=""
        ((i + 2 == COMP_CWORD)) && option=$word
        ((i += 2))
      elif _cutconv_takes_value "$word"; then
        ((i + 1 == COMP_CWORD)) && option=$word
        ((i++))
      fi
    elif [[ -z $command ]]; then
      command=$word
    else
      ((positional++))
    fi
  done
  if [[ -z $option && -z $ended && $cur == --*=* ]]; then
    option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
  fi
  local options='@EVERY@' inputs=""
  case $command in
@OPTIONS@  esac
  if [[ -n $option ]]; then
    [[ $option != --* ]] && option=-${option: -1}
    case $option in
@VALUES@    esac
    [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    return 0
  fi
  if [[ -z $ended && $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -z $command ]]; then
    COMPREPLY=($(compgen -W '@COMMANDS@' -- "$cur"))
  else
    case $command in
      @NAMED@)
        if ((positional == 0)); then
          [[ -n $inputs ]] && _cutconv_files "$inputs" "$cur"
        elif ((positional == 1)); then
          _cutconv_files "$(_cutconv_output_glob "$command")" "$cur"
        fi
        ;;
      *) [[ -n $inputs ]] && _cutconv_files "$inputs" "$cur" ;;
    esac
  fi
  return 0
}
complete -F _cutconv cutconv
)bash";
  // The search resumes where the new text begins, not after it, so a text must never contain its
  // own mark or the loop would not end.
  auto replace = [&](const std::string& name, const std::string& text) {
    const std::string mark = "@" + name + "@";
    for (size_t at = script.find(mark); at != std::string::npos; at = script.find(mark, at))
      script.replace(at, mark.size(), text);
  };
  // Each case arm ends with a newline, which is why these marks stand on the same line as their
  // esac.
  replace("OUTPUTS", outputCases);
  replace("LONG_VALUES", join(longValues));
  replace("SHORT_VALUES", shortValues);
  // This list is what the script offers until a known command has been typed; the arms put in next
  // replace it with that command's own options.
  replace("EVERY", join(every));
  replace("OPTIONS", optionCases);
  replace("VALUES", valueCases);
  replace("COMMANDS", join(commands));
  replace("NAMED", namedPattern);
  // Binary mode keeps plain line feeds on Windows too; bash would take a carriage return as part
  // of the commands.
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fputs(script.c_str(), out) >= 0;
  // Closing writes out what is still buffered, so a full disk may show only here. It comes first
  // in the condition so that the file is closed even after a failed write.
  return std::fclose(out) == 0 && written ? 0 : 1;
}
