/*
 * Turns the command-line words into an OptionsOutcome and supplies the usage text. One pass over
 * the arguments fills the options in place; help and the first error end that pass at once, so
 * nothing after them is looked at. An error comes back as a fresh outcome, so its options are the
 * defaults and not the ones read so far.
 */
#include "tools/load/LoaderOptions.h"

#include "platform/base/Format.h"

namespace tools::load {

namespace {

using platform::base::formatText;

bool isSwitch(char c)
{
    return c == '/' || c == '-';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

OptionsOutcome error(std::string message)
{
    OptionsOutcome outcome;
    outcome.kind = OptionsOutcome::Kind::Error;
    outcome.message = std::move(message);
    return outcome;
}

} // namespace

OptionsOutcome parseLoaderOptions(const std::vector<std::string>& arguments)
{
    OptionsOutcome outcome;
    LoaderOptions& options = outcome.options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty() || !isSwitch(argument[0]))
            return error(formatText("\nERROR: Unknown switch %s.", argument));
        // Switches cannot be run together: /xr has three characters and is refused, and so is a
        // '/' on its own.
        if (argument.size() != 2)
            return error(formatText("\nERROR: Unrecognized option %s.", argument));
        const char letter = lower(argument[1]);
        // A letter whose case below reads `value` has to be listed here too, or its value would be
        // parsed as the next switch.
        const bool takesValue = letter == 'b' || letter == 'i' || letter == 'l' || letter == 'f';
        std::optional<std::string> value;
        // The next argument is taken whatever it looks like: in {"/f", "/x"} the text "/x" becomes
        // the file name and is not read as a switch. The ++i keeps the loop from visiting it
        // again, while `argument` still names the switch for the messages.
        if (takesValue && i + 1 < arguments.size())
            value = arguments[++i];
        switch (letter) {
        case 'h':
            outcome.kind = OptionsOutcome::Kind::Help;
            return outcome;
        case 'b':
            if (!value)
                return error(formatText("\nERROR: Missing board serial number after %s.", argument));
            // The text is stored unchecked, and a repeated option replaces the earlier value.
            options.boardSerialText = value;
            break;
        case 'i':
            if (!value)
                return error(formatText("\nERROR: Missing file name after %s.", argument));
            options.applicationFile = value;
            break;
        case 'l':
            if (!value)
                return error(formatText("\nERROR: Missing file name after %s.", argument));
            options.fpgaFile = value;
            break;
        case 'f':
            // A /f that ends the command line asks for the default boot image, as an empty name does.
            options.flashFile = value.value_or(std::string());
            // Nothing in the loop sets these back to true, so a later /i or /l records its name
            // but does not turn its load on again.
            options.loadFpga = false;
            options.loadApplication = false;
            break;
        case 'x':
            options.loadFpga = false;
            break;
        case 'r':
            options.loadApplication = false;
            break;
        default:
            return error(formatText("\nERROR: Unrecognized option %s.", argument));
        }
    }
    return outcome;
}

std::string loaderUsage()
{
    return "\nUsage: qlpcload [/h] [/b serial] [/i file] [/l file] [/f [file]] [/x] [/r]\n"
           "    /h          print this text\n"
           "    /b serial   load only the board with this serial number (default: all boards)\n"
           "    /i file     application image (default: bin/qlpcbase.bin under the install root)\n"
           "    /l file     FPGA image (default: qlnxs.dat, kwmrnxs.dat for a KWMR board, in the\n"
           "                integration's bin folder)\n"
           "    /f file     program the boot flash with this image (empty name: bin/bootcode.bin)\n"
           "                and load neither FPGA nor application\n"
           "    /x          do not load FPGA images\n"
           "    /r          do not load the application\n"
           "Options may start with '/' or '-'. A file name that starts with '/' is used as given;\n"
           "any other name is taken under the install root.\n";
}

} // namespace tools::load
