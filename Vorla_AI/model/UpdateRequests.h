#pragma once

namespace VorlaShell {

// What the update banner asks of the program's software update: show the staged update, or
// restart into it.
class UpdateRequests {
public:
    virtual ~UpdateRequests() = default;

    virtual void showUpdate() = 0;
    virtual void restartToUpdate() = 0;
};

} // namespace VorlaShell
