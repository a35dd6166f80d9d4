#include <gtest/gtest.h>

#include "platform/VPlatformIme.h"

// This platform has no IME: the module reports "module not found", no language, no
// context and no result; every call is safe without a module.
TEST(VPlatformImeTest, SystemImeReportsModuleNotFound)
{
    const VPlatformImeFunctions& ime = VPlatformIme::Functions();
    void* module = &module;
    uint32_t error = 0;
    EXPECT_FALSE(ime.load(&module, &error));
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, VPlatformIme::kErrorModuleNotFound);
    EXPECT_EQ(ime.inputLanguage() & 0xFFFF, 0u);
    EXPECT_EQ(ime.getContext(nullptr, 0), nullptr);
    uint16_t buffer[4] = {1, 2, 3, 4};
    EXPECT_LT(ime.readResult(nullptr, nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], 1) << "a failed read writes nothing";
    ime.releaseContext(nullptr, 0, nullptr);
    ime.unload(nullptr);
}

// A replaced table is used until it is reset to the system's.
TEST(VPlatformImeTest, ReplacedFunctionsAreUsedUntilReset)
{
    VPlatformImeFunctions scripted = VPlatformIme::SystemFunctions();
    scripted.inputLanguage = [] { return uint32_t(VPlatformIme::kLanguageKorean); };
    VPlatformIme::SetFunctions(&scripted);
    EXPECT_EQ(VPlatformIme::Functions().inputLanguage(), VPlatformIme::kLanguageKorean);
    VPlatformIme::SetFunctions(nullptr);
    EXPECT_EQ(VPlatformIme::Functions().inputLanguage(), 0u);
}
