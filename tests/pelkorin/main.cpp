// The editor's windows need the application object, made on this thread
// (the GUI thread) as the host would make it.
#include "TestSupport.h"
#include "EditorSupport.h"

#include <Application.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Every window writes its position when it closes: never into the real home.
    test::TempDir config;
    test::ConfigHome home(config.path());
    BApplication app("application/x-vnd.Brevikstad-Pelkorin-tests");
    return RUN_ALL_TESTS();
}
