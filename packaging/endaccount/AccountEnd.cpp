#include "AccountEnd.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <limits>

namespace rufwerk::endaccount {

namespace {

// One number of decimal digits, all of text; nothing otherwise.
template <typename Number> std::optional<Number> parseNumber(std::string_view text)
{
    Number number{};
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> wordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// A process found running as the account, by the handle it was found through.
struct Found {
    pid_t pid = 0;
    std::unique_ptr<Process> process;
};

void addOnce(std::vector<std::string>* lines, std::string line)
{
    if (std::find(lines->begin(), lines->end(), line) == lines->end())
        lines->push_back(std::move(line));
}

// The processes running as uid now, less itself and those given up on (while they last); nothing
// when the table cannot be listed (an error is recorded).
std::optional<std::vector<Found>> look(uid_t uid, ProcessTable& table, const std::vector<Found>& givenUp,
                                       Outcome* outcome)
{
    std::string error;
    const std::vector<pid_t> pids = table.pids(&error);
    if (!error.empty()) {
        addOnce(&outcome->errors, error);
        return std::nullopt;
    }
    std::vector<Found> found;
    for (const pid_t pid : pids) {
        if (pid == table.self() || std::any_of(givenUp.begin(), givenUp.end(), [pid](const Found& given) {
                return given.pid == pid && !given.process->ended();
            }))
            continue;
        Opened opened = table.open(pid);
        if (!opened.error.empty()) {
            addOnce(&outcome->errors, "process " + std::to_string(pid) + ": " + opened.error);
            continue;
        }
        if (opened.process == nullptr)
            continue; // gone
        if (const auto status = opened.process->status(); status && runsAs(*status, uid))
            found.push_back({pid, std::move(opened.process)});
    }
    return found;
}

bool allEnded(const std::vector<Found>& found)
{
    return std::all_of(found.begin(), found.end(), [](const Found& one) { return one.process->ended(); });
}

// Waits until every one of found has ended or time is up; whether all have.
bool waitForEnd(const std::vector<Found>& found, Clock& clock, std::chrono::milliseconds time,
                std::chrono::milliseconds poll)
{
    const auto deadline = clock.now() + time;
    while (!allEnded(found)) {
        const auto now = clock.now();
        if (now >= deadline)
            return false;
        clock.pause(std::min(poll, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
    }
    return true;
}

// One round: TERM to all (CONT too, so a stopped one acts on it), KILL to those left when the wait
// is over. Those that ended are counted; the others are given up on.
void endRound(std::vector<Found> found, Clock& clock, const Limits& limits, Outcome* outcome,
              std::vector<Found>* givenUp)
{
    for (const Found& one : found) {
        one.process->signal(SIGTERM);
        one.process->signal(SIGCONT);
    }
    if (!waitForEnd(found, clock, limits.termWait, limits.poll)) {
        for (const Found& one : found)
            if (!one.process->ended())
                one.process->signal(SIGKILL);
        waitForEnd(found, clock, limits.killWait, limits.poll);
    }
    for (Found& one : found) {
        if (one.process->ended())
            ++outcome->ended;
        else
            givenUp->push_back(std::move(one));
    }
}

} // namespace

std::optional<Status> parseStatus(std::string_view text)
{
    std::optional<Status> status;
    bool zombie = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::vector<std::string_view> words = wordsOf(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (words.empty())
            continue;
        // "Z (zombie)" and "X (dead)": it has ended, only its entry is left.
        if (words[0] == "State:")
            zombie = words.size() > 1 && (words[1] == "Z" || words[1] == "X");
        if (words[0] != "Uid:")
            continue;
        if (words.size() != 5)
            return std::nullopt;
        Status uids;
        for (std::size_t i = 0; i < uids.uids.size(); ++i) {
            const auto uid = parseNumber<uid_t>(words[i + 1]);
            if (!uid)
                return std::nullopt;
            uids.uids[i] = *uid;
        }
        status = uids;
    }
    if (status)
        status->zombie = zombie;
    return status;
}

bool runsAs(const Status& status, uid_t uid)
{
    return !status.zombie && std::find(status.uids.begin(), status.uids.end(), uid) != status.uids.end();
}

std::optional<uid_t> parseUid(std::string_view text)
{
    const auto uid = parseNumber<uid_t>(text);
    if (!uid || *uid == std::numeric_limits<uid_t>::max())
        return std::nullopt;
    return uid;
}

std::optional<pid_t> parsePid(std::string_view text)
{
    const auto pid = parseNumber<pid_t>(text);
    return pid && *pid > 0 ? pid : std::nullopt;
}

Outcome endAccount(uid_t uid, ProcessTable& table, Clock& clock, const Limits& limits)
{
    Outcome outcome;
    std::vector<Found> givenUp;
    for (int round = 0;; ++round) {
        std::optional<std::vector<Found>> found = look(uid, table, givenUp, &outcome);
        if (!found || found->empty())
            break;
        if (round == limits.rounds) {
            // Still more: they start new ones as fast as they are ended.
            for (const Found& one : *found)
                outcome.notEnded.push_back(one.pid);
            break;
        }
        endRound(std::move(*found), clock, limits, &outcome, &givenUp);
    }
    for (const Found& one : givenUp) {
        if (one.process->ended())
            ++outcome.ended;
        else
            outcome.notEnded.push_back(one.pid);
    }
    return outcome;
}

} // namespace rufwerk::endaccount
