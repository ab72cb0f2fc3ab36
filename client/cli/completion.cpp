// Tab's completion at the prompt: command names, then by command the
// expressions' names (print, display, set var, x, ...), or the places of
// break and list (functions, files, FILE:LINE). Only the first word and the
// word being typed are looked at, so a Tab costs the length of those words.
#include <algorithm>
#include <set>

#include "client/cli/session.h"
#include "client/cli/verbs.h"

namespace icdclient {

namespace {

// Blank means only space or tab; the line's other characters, "/" and ":" among them, count as
// parts of a word.
bool blank(char c) { return c == ' ' || c == '\t'; }

// An empty prefix keeps every candidate, and a candidate shorter than the prefix never matches.
// Once the set holds 10000 names nothing more is added, which bounds the list a Tab can show.
void keepStartingWith(const std::string& candidate, std::string_view prefix, std::set<std::string>& out) {
  if (candidate.compare(0, prefix.size(), prefix) == 0 && out.size() < 10000) {
    out.insert(candidate);
  }
}

}  // namespace

// Three offsets drive everything: begin is the first non-blank, firstEnd ends the first word, and
// wordStart begins the word under the cursor. The result pairs the offset where the replaced text
// starts with the sorted, duplicate-free candidates.
Completion Session::complete(std::string_view line) {
  Completion none;
  size_t begin = 0;
  while (begin < line.size() && blank(line[begin])) {
    ++begin;
  }
  size_t firstEnd = begin;
  while (firstEnd < line.size() && !blank(line[firstEnd])) {
    ++firstEnd;
  }
  // Walking back from the end finds the word being typed. For "break ma", begin is 0, firstEnd is
  // 5, wordStart is 6 and word is "ma". A trailing blank leaves word empty, so everything for that
  // command matches.
  size_t wordStart = line.size();
  while (wordStart > begin && !blank(line[wordStart - 1])) {
    --wordStart;
  }
  const std::string_view word = line.substr(wordStart);
  std::set<std::string> found;
  if (settings_.raw) {
    return none;
  }
  // No blank after the first word means it is still being typed. An empty or all-blank line also
  // lands here, offering every command.
  if (firstEnd == line.size()) {
    // The command's name.
    for (const Verb& verb : verbTable()) {
      const std::string name = verb.name;
      // Names of several words such as "info line" are offered by their first word only.
      keepStartingWith(name.substr(0, name.find(' ')), word, found);
      for (const std::string& alias : splitWords(verb.aliases)) {
        keepStartingWith(alias, word, found);
      }
    }
    return {wordStart, {found.begin(), found.end()}};
  }
  std::string first(line.substr(begin, firstEnd - begin));
  // A format suffix is dropped, so "x/4x" completes as "x".
  first = first.substr(0, first.find('/'));
  if (first == "info" || first == "i") {
    size_t secondEnd = firstEnd;
    while (secondEnd < line.size() && blank(line[secondEnd])) {
      ++secondEnd;
    }
    const size_t secondStart = secondEnd;
    while (secondEnd < line.size() && !blank(line[secondEnd])) {
      ++secondEnd;
    }
    // The second word is still being typed. After "info " it is empty, so every info subcommand is
    // offered.
    if (secondEnd == line.size()) {
      for (const Verb& verb : verbTable()) {
        const std::string name = verb.name;
        if (name.rfind("info ", 0) == 0) {
          keepStartingWith(name.substr(5), line.substr(secondStart), found);
        }
      }
      return {secondStart, {found.begin(), found.end()}};
    }
    first += " " + std::string(line.substr(secondStart, secondEnd - secondStart));
    if (first == "info address" || first == "info symbol") {
      first = "print";
    }
  }
  size_t consumed = 0;
  // An unknown command keeps the words as typed, which then match no set below and give no
  // completion.
  const Verb* verb = findVerb({first}, consumed);
  const std::string name = verb != nullptr ? verb->name : first;
  static const std::set<std::string> kPlaces = {"break", "tbreak", "until", "list", "info line"};
  static const std::set<std::string> kExpressions = {"print", "display", "undisplay", "x", "set", "expect", "info address", "info symbol"};
  if (kPlaces.count(name) != 0) {
    const ProgramModel* model = settings_.model;
    const size_t colon = word.rfind(':');
    if (model != nullptr && colon != std::string_view::npos) {
      const std::string file(word.substr(0, colon));
      for (const int n : model->codeLines(file)) {
        keepStartingWith(file + ":" + std::to_string(n), word, found);
      }
      return {wordStart, {found.begin(), found.end()}};
    }
    if (model != nullptr) {
      for (const std::string& file : model->sourceFiles()) {
        keepStartingWith(file + ":", word, found);
      }
    }
    if (settings_.symbols != nullptr) {
      for (const Function& f : settings_.symbols->functions()) {
        keepStartingWith(f.name, word, found);
      }
    }
    return {wordStart, {found.begin(), found.end()}};
  }
  if (kExpressions.count(name) != 0) {
    // The expression starts after the command (and its /FMT).
    size_t exprStart = firstEnd;
    // "set var" and "set variable" must be followed by a blank, so the expression starts after the
    // keyword. Plain "set" starts it right after the command.
    if (name == "set") {
      size_t w = exprStart;
      while (w < line.size() && blank(line[w])) {
        ++w;
      }
      for (const char* var : {"variable", "var"}) {
        const std::string_view v(var);
        if (line.substr(w, v.size()) == v && w + v.size() < line.size() && blank(line[w + v.size()])) {
          exprStart = w + v.size();
          break;
        }
      }
    }
    // The expression completer counts its start within the substring, so exprStart shifts it back
    // into the line.
    const Completion c = completeExpression(line.substr(exprStart), evalContext());
    return {exprStart + c.start, c.candidates};
  }
  return none;
}

}  // namespace icdclient
