/*
 * Writes record lines as flat JSON objects and reads them back with a small parser of its own,
 * then groups the lines into updates by their id. recordLine puts time, id and event first, and
 * parseRecordLine rejects any line that is not one whole object, so a torn last line drops out.
 * readUpdates folds each line into the newest update whose start line carried the same id.
 * lastUpdates keeps whole updates, newest first, within a byte budget. Both split the text through
 * forEachLine.
 */
#include "update/UpdateRecordLines.h"

#include <algorithm>
#include <cctype>

#include "drive/CommandRecord.h"

namespace tindra {

namespace {

// Digits only and at most nine of them, so "123456789" is written bare but "1234567890" stays
// quoted; a minus sign also keeps a value quoted.
bool wholeNumber(const std::string& text) {
    return !text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](char c) {
               return c >= '0' && c <= '9';
           });
}

// A minimal reader for the record's own lines: one flat object of strings and whole numbers.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // Every value comes back as text, whether it was quoted or a bare number; a key given twice
    // keeps its last value.
    std::optional<RecordFields> object() {
        RecordFields fields;
        if (!take('{')) return std::nullopt;
        if (take('}')) return end(fields);
        do {
            auto key = string();
            if (!key || !take(':')) return std::nullopt;
            auto value = peek() == '"' ? string() : number();
            if (!value) return std::nullopt;
            fields[*key] = *value;
        } while (take(','));
        if (!take('}')) return std::nullopt;
        return end(fields);
    }

private:
    // Only spaces, tabs and carriage returns may follow the closing brace, so a line with a CR
    // before its line end still reads, while any other trailing text rejects the whole line.
    std::optional<RecordFields> end(const RecordFields& fields) {
        skipBlanks();
        if (at_ != text_.size()) return std::nullopt;
        return fields;
    }
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }
    char peek() {
        skipBlanks();
        return at_ < text_.size() ? text_[at_] : '\0';
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    // Only a sign and digits are taken, so "1.5" stops after "1" and the object then fails at the
    // '.', dropping the line.
    std::optional<std::string> number() {
        skipBlanks();
        const std::size_t from = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
        if (at_ == from) return std::nullopt;
        return std::string(text_.substr(from, at_ - from));
    }
    // Only the escapes n, u, quote, backslash and slash are read; any other escape, such as \t, or
    // a missing closing quote rejects the line.
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string value;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return value;
            if (c != '\\') {
                value += c;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const char escaped = text_[at_++];
            if (escaped == 'n') {
                value += '\n';
            } else if (escaped == 'u') {
                if (at_ + 4 > text_.size()) return std::nullopt;
                const std::string hex(text_.substr(at_, 4));
                at_ += 4;
                if (!std::all_of(hex.begin(), hex.end(), [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); })) {
                    return std::nullopt;
                }
                const unsigned long code = std::stoul(hex, nullptr, 16);
                value += code < 0x100 ? static_cast<char>(code) : '?';
            } else if (escaped == '"' || escaped == '\\' || escaped == '/') {
                value += escaped;
            } else {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::string field(const RecordFields& fields, const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

// Calls `each` with every line of `text`, the last one also when it has no line end.
template <class Each>
void forEachLine(std::string_view text, Each each) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        // The flag tells whether a line end followed: "a\nb" gives ("a", true) and then ("b",
        // false), and a text ending in "\n" yields no empty last line.
        each(text.substr(from, end - from), end < text.size());
        from = end + 1;
    }
}

// A reported line only sets the flag, so lastEvent keeps the event before it, and finished() still
// judges the real outcome.
void apply(RecordedUpdate& update, const RecordFields& fields) {
    const std::string event = field(fields, "event");
    if (event == RecordEvent::Reported) {
        update.reported = true;
        return;
    }
    update.lastEvent = event;
    if (fields.count("installing")) update.toRevision = field(fields, "installing");
    if (fields.count("message")) update.message = field(fields, "message");
    if (fields.count("exit")) update.exitStatus = field(fields, "exit");
    // This is recomputed on every later line, so any event after such a verified line clears it
    // again.
    update.verifiedLater = event == RecordEvent::Verified && field(fields, "checked") == VerifiedAtNextStart;
}

}  // namespace

std::string recordLine(const RecordFields& fields) {
    // time, id and event first, so a reader by eye sees them at the start of the line.
    std::string line = "{";
    auto add = [&line](const std::string& name, const std::string& value) {
        if (line.size() > 1) line += ",";
        // The id is always quoted, even when it is all digits.
        line += jsonString(name) + ":" + (wholeNumber(value) && name != "id" ? value : jsonString(value));
    };
    for (const char* first : {"time", "id", "event"}) {
        if (fields.count(first)) add(first, fields.at(first));
    }
    // The remaining fields follow in the map's alphabetical order.
    for (const auto& [name, value] : fields) {
        if (name != "time" && name != "id" && name != "event") add(name, value);
    }
    return line + "}\n";
}

std::optional<RecordFields> parseRecordLine(std::string_view line) { return LineReader(line).object(); }

// Failed, and any update stopped after a step without an outcome line, count as unfinished.
bool RecordedUpdate::finished() const { return lastEvent == RecordEvent::Verified || lastEvent == RecordEvent::Refused; }

std::vector<RecordedUpdate> readUpdates(std::string_view text) {
    std::vector<RecordedUpdate> updates;
    forEachLine(text, [&updates](std::string_view line, bool) {
        const auto fields = parseRecordLine(line);
        if (!fields || field(*fields, "id").empty()) return;
        const std::string id = field(*fields, "id");
        // The update is pushed before the search below, so apply also runs on the start line
        // itself and sets lastEvent to "start" and toRevision from "installing".
        if (field(*fields, "event") == RecordEvent::Start) {
            RecordedUpdate update;
            update.id = id;
            update.started = field(*fields, "time");
            update.drive = field(*fields, "drive");
            update.vendor = field(*fields, "vendor");
            update.product = field(*fields, "product");
            update.fromRevision = field(*fields, "revision");
            update.family = field(*fields, "family");
            updates.push_back(update);
        }
        // The search runs from the newest update, so a line whose id appears in two start lines
        // goes to the later one.
        const auto owner = std::find_if(updates.rbegin(), updates.rend(), [&id](const RecordedUpdate& u) { return u.id == id; });
        if (owner != updates.rend()) apply(*owner, *fields);
    });
    return updates;
}

std::string lastUpdates(std::string_view text, std::size_t budget) {
    // The whole lines of each update, in the order of their start lines.
    std::vector<std::pair<std::string, std::string>> updates;
    forEachLine(text, [&updates](std::string_view line, bool whole) {
        const auto fields = parseRecordLine(line);
        // A torn last line is dropped here even when it parses, and so is an unreadable line.
        if (!whole || !fields) return;
        const std::string id = field(*fields, "id");
        auto owner = std::find_if(updates.begin(), updates.end(), [&id](const auto& u) { return u.first == id; });
        if (owner == updates.end()) {
            // Lines whose start line is not in the text are dropped, so every kept update begins
            // with its start line.
            if (field(*fields, "event") != RecordEvent::Start) return;
            updates.emplace_back(id, std::string());
            owner = updates.end() - 1;
        }
        owner->second += std::string(line) + "\n";
    });
    std::size_t kept = 0;
    std::size_t first = updates.size();
    while (first > 0 && kept + updates[first - 1].second.size() <= budget) kept += updates[--first].second.size();
    std::string result;
    for (std::size_t i = first; i < updates.size(); ++i) result += updates[i].second;
    return result;
}

}  // namespace tindra
