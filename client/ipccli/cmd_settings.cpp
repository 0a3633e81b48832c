// Setting steps of ipccli: "get" and "set" send a setting command by name with
// request fields given as FIELD=VALUE and print the reply as FIELD=VALUE
// lines; "fields" shows the layout of a command. Names and layouts come from
// the setting table.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/vr_base64_decode.h"
#include "cmd/record_io.h"
#include "commands.h"
#include "libp2papi.h"
#include "settings_table.h"

namespace ipccli {
namespace {

using vr::client::Response;

// ---- Values --------------------------------------------------------------

std::string Lower(std::string_view text)
{
    std::string s(text);
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// Unsigned decimal, or hexadecimal after "0x".
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t *out)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > max) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseSigned32(std::string_view text, int32_t *out)
{
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    *out = v;
    return true;
}

// The longest value a text field takes: one byte stays for the terminator.
size_t MaxTextLength(const Field &f)
{
    // Base64 turns every 3 bytes (or fewer, padded) into 4 characters.
    return f.kind == FieldKind::Base64Text ? (f.size - 1) / 4 * 3 : f.size - 1;
}

// Puts a value given on the command line into its field of the request;
// returns an error text or "".
std::string EncodeField(const Field &f, const std::string &value, vr::cmd::RecordWriter &body)
{
    switch (f.kind) {
    case FieldKind::U32:
    case FieldKind::U16:
    case FieldKind::U8: {
        const uint64_t max = (uint64_t{1} << (8 * f.size)) - 1;
        uint64_t v = 0;
        if (!ParseUnsigned(value, max, &v)) {
            return "a number from 0 to " + std::to_string(max);
        }
        if (f.kind == FieldKind::U32) {
            body.U32(f, static_cast<uint32_t>(v));
        } else if (f.kind == FieldKind::U16) {
            body.U16(f, static_cast<uint16_t>(v));
        } else {
            body.U8(f, static_cast<uint8_t>(v));
        }
        return "";
    }
    case FieldKind::I32: {
        int32_t v = 0;
        if (!ParseSigned32(value, &v)) {
            return "a number from -2147483648 to 2147483647";
        }
        body.I32(f, v);
        return "";
    }
    case FieldKind::Text:
    case FieldKind::Base64Text: {
        const size_t max = MaxTextLength(f);
        if (value.size() > max) {
            return "a text of at most " + std::to_string(max) + " bytes";
        }
        const std::string text =
            f.kind == FieldKind::Base64Text ? vr::client::Base64Encode(value.data(), value.size()) : value;
        body.Bytes(f, text.data(), text.size());  // the rest of the field stays 0
        return "";
    }
    case FieldKind::DateTime:
    case FieldKind::Bytes: break;  // no setting has one (settings_table.cpp)
    }
    return "a value of a kind the setting steps do not take";
}

// A text from the device as it is safe to print: control characters and the
// backslash are escaped, so that a hostile reply cannot steer the terminal.
std::string Printable(std::string_view text)
{
    std::string s;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            s += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char esc[5];
            std::snprintf(esc, sizeof(esc), "\\x%02x", c);
            s += esc;
        } else {
            s += ch;
        }
    }
    return s;
}

// The value of a reply field as printed; false when a Base64 field holds no Base64.
bool FormatField(const Field &f, vr::cmd::RecordReader &body, std::string *out)
{
    switch (f.kind) {
    case FieldKind::U32: *out = std::to_string(body.U32(f)); return true;
    case FieldKind::U16: *out = std::to_string(body.U16(f)); return true;
    case FieldKind::U8: *out = std::to_string(body.U8(f)); return true;
    case FieldKind::I32: *out = std::to_string(body.I32(f)); return true;
    case FieldKind::Text:
    case FieldKind::Base64Text: {
        const char *text = reinterpret_cast<const char *>(body.At(f));
        const std::string_view raw(text, text != nullptr ? strnlen(text, f.size) : 0);
        if (f.kind == FieldKind::Text) {
            *out = Printable(raw);
            return true;
        }
        char decoded[vr::cmd::kReplyMax];
        const int n = VR_Base64Decode(raw.data(), raw.size(), decoded, sizeof(decoded));
        *out = Printable(n >= 0 ? std::string_view(decoded, static_cast<size_t>(n)) : raw);
        return n >= 0;
    }
    case FieldKind::DateTime:
    case FieldKind::Bytes: break;  // no setting has one (settings_table.cpp)
    }
    return false;
}

// ---- Commands and requests -----------------------------------------------

const char *VerbName(Verb verb) { return verb == Verb::Get ? "get" : "set"; }

// The command of a verb a name means; returns an error text or "".
std::string Resolve(const std::string &name, Verb verb, const SettingCommand **out)
{
    const std::vector<const SettingCommand *> found = MatchSettings(name);
    for (const SettingCommand *c : found) {
        if (c->verb == verb) {
            *out = c;
            return "";
        }
    }
    if (!found.empty()) {
        return std::string(found.front()->name) + " is a " + VerbName(found.front()->verb) + " command";
    }
    return "unknown setting command '" + name + "' (step \"fields all\" lists them)";
}

std::string FieldNames(std::span<const Field> fields)
{
    std::string names;
    for (const Field &f : fields) {
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
    return names.empty() ? "none" : names;
}

// The request body of a command from FIELD=VALUE arguments; returns an error text or "".
std::string BuildRequest(const SettingCommand &c, const std::vector<std::string> &assignments,
                         std::vector<uint8_t> *body)
{
    body->assign(c.RequestSize(), 0);
    vr::cmd::RecordWriter writer(body->data(), body->size(), body->size());
    std::vector<bool> given(c.request.size(), false);
    for (const std::string &a : assignments) {
        const size_t eq = a.find('=');
        const std::string name = Lower(a.substr(0, eq));
        size_t i = 0;
        while (i < c.request.size() && c.request[i].name != name) {
            ++i;
        }
        if (eq == std::string::npos || i == c.request.size()) {
            return std::string(c.name) + " has no request field '" + a.substr(0, eq) +
                   "' (fields: " + FieldNames(c.request) + ")";
        }
        if (given[i]) {
            return "field " + name + " is given twice";
        }
        given[i] = true;
        const std::string problem = EncodeField(c.request[i], a.substr(eq + 1), writer);
        if (!problem.empty()) {
            return "field " + name + " needs " + problem;
        }
    }
    return "";
}

// NAME followed by FIELD=VALUE arguments, checked for one verb; on success
// *command and *body are what to send.
std::string Prepare(Verb verb, const std::vector<std::string> &args, const SettingCommand **command,
                    std::vector<uint8_t> *body)
{
    if (const std::string problem = Resolve(args[0], verb, command); !problem.empty()) {
        return problem;
    }
    const std::vector<std::string> assignments(args.begin() + 1, args.end());
    if (verb == Verb::Set && assignments.empty() && !(*command)->request.empty()) {
        // Every field not named is sent as 0: a set without any would clear them all.
        return std::string((*command)->name) + " needs FIELD=VALUE (fields: " + FieldNames((*command)->request) + ")";
    }
    return BuildRequest(**command, assignments, body);
}

// Sends the command; prints the reply's fields (for a successful get) and the
// status. A refusal or a malformed reply fails the step.
int Exchange(Context &ctx, Verb verb, const std::vector<std::string> &args)
{
    const SettingCommand *c = nullptr;
    std::vector<uint8_t> body;
    if (const std::string problem = Prepare(verb, args, &c, &body); !problem.empty()) {
        std::fprintf(stderr, "ipccli: %s: %s\n", VerbName(verb), problem.c_str());
        return kExitUsage;
    }
    const std::string step = std::string(VerbName(verb)) + " " + std::string(c->name);
    Response r;
    if (const int rc = ctx.client.Request(c->code, body.data(), body.size(), &r, ctx.timeout); rc != VR_P2P_OK) {
        return Failed(step.c_str(), rc);
    }
    bool malformed = false;
    if (r.status == 0 && r.body.size() < c->ReplySize()) {
        std::fprintf(stderr, "ipccli: %s: reply of %zu bytes, %u expected\n", step.c_str(), r.body.size(),
                     c->ReplySize());
        malformed = true;
    } else if (r.status == 0) {
        vr::cmd::RecordReader reply(r.body.data(), r.body.size());
        for (const Field &f : c->reply) {
            std::string value;
            if (!FormatField(f, reply, &value)) {
                std::fprintf(stderr, "ipccli: %s: field %.*s is not Base64 text\n", step.c_str(),
                             static_cast<int>(f.name.size()), f.name.data());
                malformed = true;
            }
            std::printf("%.*s=%s\n", static_cast<int>(f.name.size()), f.name.data(), value.c_str());
        }
    }
    std::printf("status=%d\n", r.status);
    if (r.status != 0) {
        std::fprintf(stderr, "ipccli: %s refused (status %d)\n", step.c_str(), r.status);
        return kExitStep;
    }
    return malformed ? kExitStep : kExitOk;
}

std::string CheckGet(const std::vector<std::string> &args)
{
    const SettingCommand *c = nullptr;
    std::vector<uint8_t> body;
    return Prepare(Verb::Get, args, &c, &body);
}

std::string CheckSet(const std::vector<std::string> &args)
{
    const SettingCommand *c = nullptr;
    std::vector<uint8_t> body;
    return Prepare(Verb::Set, args, &c, &body);
}

int RunGet(Context &ctx, const std::vector<std::string> &args) { return Exchange(ctx, Verb::Get, args); }
int RunSet(Context &ctx, const std::vector<std::string> &args) { return Exchange(ctx, Verb::Set, args); }

// ---- fields NAME ---------------------------------------------------------

std::vector<const SettingCommand *> FieldsOf(const std::string &name)
{
    if (Lower(name) != "all") {
        return MatchSettings(name);
    }
    std::vector<const SettingCommand *> all;
    for (const SettingCommand &c : SettingTable()) {
        all.push_back(&c);
    }
    return all;
}

std::string CheckFields(const std::vector<std::string> &args)
{
    return FieldsOf(args[0]).empty() ? "unknown setting command '" + args[0] + "'" : "";
}

void PrintFields(const char *what, uint32_t size, std::span<const Field> fields)
{
    if (fields.empty()) {
        std::printf("  %s: none\n", what);
        return;
    }
    std::printf("  %s, %u bytes:\n", what, size);
    for (const Field &f : fields) {
        std::string kind = KindName(f.kind);
        if (f.kind == FieldKind::Text || f.kind == FieldKind::Base64Text) {
            kind += " in " + std::to_string(f.size) + " bytes (values of at most " + std::to_string(MaxTextLength(f)) +
                    " bytes)";
        }
        std::printf("    %-16.*s at %-4u %s\n", static_cast<int>(f.name.size()), f.name.data(), f.offset, kind.c_str());
    }
}

int RunFields(Context &, const std::vector<std::string> &args)
{
    for (const SettingCommand *c : FieldsOf(args[0])) {
        std::printf("%.*s (0x%04X, %s)\n", static_cast<int>(c->name.size()), c->name.data(), c->code,
                    VerbName(c->verb));
        PrintFields("request", c->RequestSize(), c->request);
        PrintFields("reply", c->ReplySize(), c->reply);
    }
    return kExitOk;
}

}  // namespace

const std::vector<Command> &SettingsCommands()
{
    static const std::vector<Command> kCommands = {
        {"get", "NAME [FIELD=VALUE...]",
         "send a setting get command (unnamed request fields 0), print the reply's fields and status", 1, CheckGet,
         RunGet, true},
        {"set", "NAME FIELD=VALUE...", "send a setting set command (unnamed fields 0), print the status", 1, CheckSet,
         RunSet, true},
        {"fields", "NAME|all", "show the request and reply fields of setting commands", 1, CheckFields, RunFields},
    };
    return kCommands;
}

}  // namespace ipccli
