// A stand-in for the program: runs the real start with a main window that only says
// "shown", and says "activated" (then ends) when a later start brings it forward.
// A second copy says "second" and ends with exit code 3.
#include "app/startup.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    auto say = [](const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    talvenor::StartupModule startup(
        QString::fromLocal8Bit(argv[1]), [&] { say("shown"); },
        [&] {
            say("activated");
            app.quit();
        });
    if (startup.run() == talvenor::StartupModule::Outcome::ActivatedRunningCopy) {
        say("second");
        return 3;
    }
    return app.exec();
}
