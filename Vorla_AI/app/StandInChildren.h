#pragma once

#include "model/AbstractVoiceRecorder.h"
#include "model/AbstractWebChat.h"
#include "model/AbstractWebSignIn.h"
#include "model/GoogleSignInClient.h"

namespace VorlaShell {

// Transitional children for the parts of the panel that are not in the program yet (the web
// chat, the web sign-in, the voice recorder and the Google client): inert, so the program
// launches and the panel works around them. Each is replaced by the real one when it lands.

class StandInVoiceRecorder final : public AbstractVoiceRecorder {
public:
    Phase phase() const override { return Phase::Idle; }
    void start() override {}
    void finishRecording() override {}
    void discardRecording() override {}
};

class StandInWebChat final : public AbstractWebChat {
public:
    void load(VorlaCore::APIClient& api, Done done) override;
    void unload() override {}
    void open(bool) override {}
    void dismissOverlay(std::function<void(bool dismissed)> done) override;
    void showLoadFailure(std::function<void()>) override {}
};

class StandInWebSignIn final : public AbstractWebSignIn {};

class StandInGoogleSignIn final : public GoogleSignInClient {
public:
    void configure(const QString&, const QString&) override {}
    void signIn(QWindow* window, Done done) override;
    void signOut() override {}
};

} // namespace VorlaShell
