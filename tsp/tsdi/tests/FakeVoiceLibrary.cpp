// A stand-in voice library with only some of the voice library's names: what the binding finds is
// bound, the rest stays a stub.

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int pv_open(const char*, int) { return 42; }
FAKE_EXPORT long ATKQ_LASTERR(int) { return 4242; }
