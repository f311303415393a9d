// A macro file's bytes through the exerciser's reader, tokenizer, variables and command
// dispatch, over the scripted native API. The run is stopped from the start, so PAUSE and
// waitevent return at once (their arguments are still read), and every other command makes
// its call. Each piece stays within 127 characters, each line within 9 tokens, the variables
// within their table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/ui/Post.h"
#include "samples/sondrel/Macro.h"
#include "tests/support/fakeapi/FakeApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fakeapi::Script script;
    script.setDefault("ql_get_event", QL_QUEUE_EMPTY);
    platform::ui::ManualPost post;
    sondrel::ExerciserLog log(post.post());
    sondrel::MacroStop stop;
    stop.request();
    sondrel::MacroInterpreter interpreter(log, stop);

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    sondrel::MacroReader reader(in);
    int line = 0;
    while (auto piece = reader.next()) {
        ++line;
        if (piece->size() > sondrel::MacroReader::kPieceLength)
            std::abort();
        const auto tokens = sondrel::tokenize(*piece);
        if (tokens.size() > sondrel::kMaxTokens)
            std::abort();
        if (!sondrel::isComment(tokens))
            (void)interpreter.dispatch(tokens, line);
        if (interpreter.variables().size() > sondrel::MacroVariables::kMaxVariables)
            std::abort();
        post.run();
        log.clear();
    }
    return 0;
}
