// Makes the emulated layer import a helper DLL by name, as a third-party layer may.
extern "C" __declspec(dllimport) int tindraHelperAnswer(void);

namespace {
// Called at load, so the import stays in the layer's table.
[[maybe_unused]] const int helperAnswer = tindraHelperAnswer();
}  // namespace
