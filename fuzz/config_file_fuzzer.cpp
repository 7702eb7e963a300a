// The configuration file reader: the input is the decoded text of
// KestrelRPro9.cfg (it is scrambled before it is written, as the programs do).
// Whatever a load makes of it must survive a save and a second load
// unchanged, and setting the loaded texts again must change nothing.

#include "FuzzSupport.h"
#include "uKestrelConfigStore.h"
#include "uVkLogging.h"

using namespace kestrel;

namespace {

using TTexts = QVector<std::pair<QString, QString>>;

void RequireSameTexts(const TTexts& AExpected, const TTexts& AActual, const char* AProperty)
{
    fuzz::Require(AExpected.size() == AActual.size(), AProperty, QStringLiteral("a different number of keys"));
    for (qsizetype i = 0; i < AExpected.size(); ++i)
        fuzz::Require(AExpected[i] == AActual[i], AProperty,
                      QStringLiteral("%1: \"%2\" became \"%3\" (key \"%4\")")
                          .arg(AExpected[i].first, AExpected[i].second, AActual[i].second, AActual[i].first));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vk::SetProgramDir(fuzz::ScratchDir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    fuzz::WriteFile(ConfigFilePath(), ScrambleConfigBytes(fuzz::Bytes(AData, ASize)));
    TConfigStore Store;
    if (!Store.LoadConfig())
        return 0;  // empty, or nothing a load takes
    const TTexts loaded = Store.ConfigValueTexts();

    Store.SaveConfig();
    Store.ResetConnectorSettings();
    fuzz::Require(Store.LoadConfig(), "a saved configuration loads");
    RequireSameTexts(loaded, Store.ConfigValueTexts(), "a saved configuration loads as it was saved");

    Store.ResetConnectorSettings();
    Store.SetConfigValues(loaded);
    RequireSameTexts(loaded, Store.ConfigValueTexts(), "setting the texts of the settings changes none of them");
    return 0;
}
