// The command line of qtb, read by CLI11: every command a subcommand with its
// options, its help written here in Russian, and the parser's errors told as
// the commands' own usage errors (exit status 2).
#include "Cli.h"

#include "StoreError.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>

namespace morvane::cli {

namespace {

// "a, b и c".
std::string listed(const std::vector<std::string>& words)
{
    std::string out;
    // The last word is joined by «и», the ones between by commas; a single word stands alone and
    // no words give an empty text.
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " и " : ", ") + words[i];
    return out;
}

std::string join(const std::vector<std::string>& words, const std::string& between)
{
    std::string out;
    // Used for the placeholder of a choice: "text" and "json" with "|" between them give
    // "text|json".
    for (const std::string& w : words)
        out += (out.empty() ? "" : between) + w;
    return out;
}

const char* const HelpLine = "справка по команде";

// How many characters UTF-8 text shows: a placeholder is Cyrillic.
std::size_t shownWidth(const std::string& utf8)
{
    // In UTF-8 every byte of a character after its first has the form 10xxxxxx, so the other bytes
    // are counted: «ТАБЛИЦА» is 14 bytes but 7 characters.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

// "-f, --format ФОРМАТ".
std::string optionTitle(const CLI::Option& o)
{
    // CLI11 gives the names without dashes, so they are put back: one for short names, two for
    // long.
    std::string names;
    for (const std::string& s : o.get_snames())
        names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : o.get_lnames())
        names += (names.empty() ? "--" : ", --") + l;
    // A flag takes no value and gets no placeholder.
    if (o.get_expected_max() != 0)
        names += " " + o.get_type_name();
    return names;
}

// The synopsis comes from the command's definition, and the name alone stands in when there is
// none. The options are gathered first and printed after, because the column's width is known only
// once all titles are measured.
std::string commandHelp(const Definitions& d, const CLI::App& app)
{
    const Command* c = d.command(app.get_name());
    std::string out = "qtb " + (c ? c->synopsis : app.get_name()) + "\n  " + app.get_description() + "\n\nКлючи:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    std::size_t width = 0;
    for (const CLI::Option* o : app.get_options()) {
        // Positional arguments are left out; the synopsis shows them.
        if (o->get_positional())
            continue;
        rows.emplace_back(optionTitle(*o), o->get_description());
        width = std::max(width, shownWidth(rows.back().first));
    }
    // Padding counts characters, not bytes, or Cyrillic placeholders would break the column. With
    // a width of 20, a title of 12 gets 10 spaces.
    for (const auto& [title, text] : rows)
        out += "  " + title + std::string(width + 2 - shownWidth(title), ' ') + text + "\n";
    return out;
}

std::string mainHelp(const Definitions& d)
{
    std::string out = "qtb — работа с таблицами QTB из командной строки.\n\nКоманды:\n";
    for (const auto& c : d.commands())
        out += "  qtb " + c->synopsis + "\n      " + c->app->get_description() + "\n";
    out += "\nqtb КОМАНДА --help (-h) — справка по команде, qtb --version (-V) — версия. Файл «-» — стандартный "
           "вывод (у import — стандартный ввод). Коды выхода: 0 — выполнено, 1 — отказ или таблица повреждена, "
           "2 — ошибка в командной строке.\n";
    return out;
}

// The option a parser's message is about: the text before its first colon.
std::string optionOf(const std::string& message)
{
    const std::size_t colon = message.find(':');
    // A message without a colon gives an empty name, which usageMessage takes as no option named.
    return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

// A parser's error as the command's usage error.
std::string usageMessage(const CLI::ParseError& e)
{
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ValidationError*>(&e)) {
        const std::string option = optionOf(what);
        // The option's name, the colon and the space are cut off, leaving the validator's own
        // text: for "--format: ..." that is 8 + 2 = 10 characters.
        return option.empty() ? what : what.substr(option.size() + 2);
    }
    // A mismatch that names no option falls through to the general message at the end.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && !optionOf(what).empty())
        return "Ключу " + optionOf(what) + " нужно значение.";
    if (dynamic_cast<const CLI::ConversionError*>(&e) && what.rfind("--", 0) == 0)
        return "Ключ " + optionOf(what) + " задаётся без значения.";
    return "Не удалось разобрать командную строку: " + what;
}

} // namespace

const std::vector<std::string>& listingFormats()
{
    // Static, so the returned reference stays valid for as long as the program runs.
    static const std::vector<std::string> formats{"tsv", "csv", "json"};
    return formats;
}

const std::vector<std::string>& reportFormats()
{
    static const std::vector<std::string> formats{"text", "json"};
    return formats;
}

Definitions::Definitions() : app_(std::make_unique<CLI::App>("qtb", "qtb"))
{
    app_->set_help_flag("-h,--help", HelpLine);
    app_->set_version_flag("-V,--version", std::string("qtb ") + MORVANE_VERSION, "версия");
    // Set before the commands are defined, because a CLI11 subcommand takes over its parent's
    // formatter when it is created. The lambda holds `this`, so the object must stay where it is
    // while the parser is in use.
    app_->formatter(std::make_shared<CLI::FormatterLambda>(
        [this](const CLI::App* app, const std::string&, CLI::AppFormatMode) {
            return app == app_.get() ? mainHelp(*this) : commandHelp(*this, *app);
        }));
    // The order of these calls is the order of the commands in the main help.
    defineInfo(*this);
    defineList(*this);
    defineFind(*this);
    defineAdd(*this);
    defineEdit(*this);
    defineDelete(*this);
    defineRecall(*this);
    defineCreate(*this);
    defineConvert(*this);
    defineCheck(*this);
    defineRepair(*this);
    defineExport(*this);
    defineImport(*this);
    definePack(*this);
    defineAlter(*this);
}

// Defined here, where CLI::App is a complete type, which the unique_ptr needs to delete it.
Definitions::~Definitions() = default;

Command* Definitions::command(const std::string& name) const
{
    for (const auto& c : commands_)
        if (c->name == name)
            return c.get();
    // An unknown name gives null, which run() and commandHelp check for.
    return nullptr;
}

Command& Definitions::add(const std::string& name, const std::string& synopsis, const std::string& summary,
                          std::size_t minWords, std::size_t maxWords,
                          std::function<int(const std::vector<std::string>&, Out&)> run)
{
    // Each command has its own heap object: the parser keeps a reference to its words, and callers
    // one to the command, which must survive the list growing.
    auto c = std::make_unique<Command>();
    c->name = name;
    c->synopsis = synopsis;
    c->minWords = minWords;
    c->maxWords = maxWords;
    c->run = std::move(run);
    c->app = app_->add_subcommand(name, summary);
    c->app->set_help_flag("-h,--help", HelpLine);
    // Unknown options are told by run(), in Russian, with the command's synopsis.
    c->app->allow_extras();
    c->app->add_option("arguments", c->words)->allow_extra_args();
    commands_.push_back(std::move(c));
    // The local pointer is empty after the move, so the command is reached through the list.
    return *commands_.back();
}

const std::vector<std::string>* Definitions::choicesOf(const CLI::Option* option) const
{
    for (const auto& [o, words] : choices_)
        if (o == option)
            return &words;
    return nullptr;
}

CLI::Option* Definitions::addChoice(CLI::App& app, const std::string& names, std::string& into,
                                    const std::vector<std::string>& words, const std::string& description)
{
    CLI::Option* o = addValue(app, names, into, join(words, "|"), description);
    // To CLI11 an empty string means the value is accepted and any other is the error. The words
    // are captured by copy, as the check runs long after this call.
    o->check(CLI::Validator(
        [words](std::string& value) {
            if (std::find(words.begin(), words.end(), value) != words.end())
                return std::string();
            return "Неизвестный формат «" + value + "»: допустимы " + listed(words) + ".";
        },
        ""));
    choices_.emplace_back(o, words);
    return o;
}

CLI::Option* Definitions::addValue(CLI::App& app, const std::string& names, std::string& into,
                                   const std::string& placeholder, const std::string& description)
{
    // An option given again replaces the earlier value: "-f csv -f json" means json.
    return app.add_option(names, into, description)
        ->type_name(placeholder)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* Definitions::addValues(CLI::App& app, const std::string& names, std::vector<std::string>& into,
                                    const std::string& placeholder, const std::string& description)
{
    // Each mention takes one value, so the words after it remain the command's arguments; several
    // values need the option repeated.
    return app.add_option(names, into, description)->type_name(placeholder)->allow_extra_args(false);
}

int run(const std::vector<std::string>& args)
{
    Definitions d;
    // No arguments is a usage error, so the help goes to the error stream; when asked for by
    // "help" it goes to standard output with success.
    if (args.empty()) {
        std::cerr << mainHelp(d);
        return Usage;
    }
    if (args[0] == "help") {
        std::cout << mainHelp(d);
        return Done;
    }
    Command* command = d.command(args[0]);
    // The empty word is tested first, so its first character is not looked at; it is told as an
    // unknown command.
    if (!command && (args[0].empty() || args[0][0] != '-')) {
        std::cerr << "qtb: неизвестная команда «" << args[0] << "». Список команд: qtb --help.\n";
        return Usage;
    }
    // Before a command only the help and the version are known.
    if (!command && args[0] != "-h" && args[0] != "--help" && args[0] != "-V" && args[0] != "--version") {
        std::cerr << "qtb: неизвестный ключ «" << args[0] << "». Список команд: qtb --help.\n";
        return Usage;
    }
    // Declared outside the try blocks so that the handlers below can still flush it.
    Out out;
    const std::string who = command ? "qtb " + command->name : std::string("qtb");
    try {
        // The inner block turns the parser's errors into usage(); its Stop is caught by the outer
        // one, since handlers of the same try do not catch what one of them throws.
        try {
            // Every word after "--" is an argument, whatever it starts with.
            const auto mark = std::find(args.begin(), args.end(), "--");
            // CLI11 wants the words of a vector last first. Of "list", "t.qtb", "--", "-x" the
            // parser gets "t.qtb", "list"; without a "--" it gets all of them reversed.
            std::vector<std::string> reversed(std::make_reverse_iterator(mark), args.rend());
            d.app().parse(reversed);
            // Added after parsing, which fills the words itself; in that example they become
            // "t.qtb" and "-x", and the limits below count both.
            if (command && mark != args.end())
                command->words.insert(command->words.end(), mark + 1, args.end());
        } catch (const CLI::CallForHelp&) {
            // Asked of the main parser, which passes the request on to the command that was
            // parsed, if any.
            std::cout << d.app().help();
            return Done;
        } catch (const CLI::CallForVersion& e) {
            std::cout << e.what() << "\n";
            return Done;
        } catch (const CLI::ParseError& e) {
            usage(usageMessage(e));
        }
        if (!command)
            usage("Не задана команда. Список команд: qtb --help.");
        for (const std::string& extra : command->app->remaining())
            usage("Неизвестный ключ " + extra + " команды " + command->name + ".");
        if (command->words.size() < command->minWords)
            usage("Не хватает аргументов команды " + command->name + ".");
        // Words are counted from 0, so the one at maxWords is the first too many.
        if (command->words.size() > command->maxWords)
            usage("Лишний аргумент «" + command->words[command->maxWords] + "» команды " + command->name + ".");
        return command->run(command->words, out);
    } catch (const Stop& s) {
        // What the command has already written goes out before the message about why it stopped.
        out.flush();
        std::cerr << who << ": " << s.message << "\n";
        // The synopsis is repeated only for a mistake in the command line, as it would not help
        // with a refusal.
        if (s.status == Usage && command)
            std::cerr << "Вызов: qtb " << command->synopsis << "\nПодробнее: qtb " << command->name << " --help\n";
        return s.status;
    } catch (const StoreError& e) {
        out.flush();
        std::cerr << who << ": " << e.what() << "\n";
        return Refused;
    } catch (const std::exception& e) {
        // Whatever else stops a command (no memory, a name the system
        // refuses) is told like a refusal, never an abort.
        out.flush();
        std::cerr << who << ": не удалось выполнить команду: " << e.what() << "\n";
        return Refused;
    }
}

} // namespace morvane::cli
