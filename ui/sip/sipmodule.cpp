// The module itself: sip::SipAgent and the Secret Service behind the windows' interface.
#include "sipmodule.h"

namespace {

using namespace pipirun;

class ModuleAgent final : public sipmodule::Agent
{
public:
    explicit ModuleAgent(const sip::AgentOptions &options)
        : agent_(options)
    {
    }

    std::string localAddress() const override { return agent_.localAddress(); }
    void registerAccount(const sip::Account &account, std::chrono::milliseconds timeout) override
    {
        agent_.registerAccount(account, timeout);
    }
    std::future<void> beginRegistration(const sip::Account &account) override
    {
        return agent_.beginRegistration(account);
    }
    void abandonRegistration() override { agent_.abandonRegistration(); }
    void onRegistrationChanged(
        std::function<void(bool registered, const std::string &reason)> handler) override
    {
        agent_.onRegistrationChanged(std::move(handler));
    }
    void answerCalls(sip::AnswerHandlers handlers) override
    {
        agent_.answerCalls(std::move(handlers));
    }
    sip::CallReport call(const sip::CallRequest &request) override { return agent_.call(request); }
    void hangUp(const std::string &reason) override { agent_.hangUp(reason); }

private:
    sip::SipAgent agent_;
};

std::unique_ptr<sipmodule::Agent> createAgent(const sip::AgentOptions &options)
{
    return std::make_unique<ModuleAgent>(options);
}

} // namespace

extern "C" __attribute__((visibility("default")))
const pipirun::sipmodule::Entries pipirun_sip_module_entries {
    .interfaceVersion = pipirun::sipmodule::kInterfaceVersion,
    .createAgent = createAgent,
    .lookUpPassword = pipirun::lookUpSipPassword,
    .storePassword = pipirun::storeSipPassword,
    .clearPassword = pipirun::clearSipPassword,
};
