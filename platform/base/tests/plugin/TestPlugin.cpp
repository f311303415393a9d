// A small library that the dynamic-loading tests load by its system name ("QlpcTestPlugin.dll").

extern "C" __attribute__((visibility("default"))) int QlpcTestPluginAnswer(int question)
{
    constexpr int kOffset = 42;
    return question + kOffset;
}

extern "C" __attribute__((visibility("default"))) const char* QlpcTestPluginName()
{
    return "QlpcTestPlugin";
}
