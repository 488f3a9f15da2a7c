#include "secretstore.h"

#include <libsecret/secret.h>

namespace pipirun {

namespace {

constexpr char kAddressAttribute[] = "address";

const SecretSchema *sipAccountSchema()
{
    static const SecretSchema schema = {
        "com.example.Pipirun.SipAccount",
        SECRET_SCHEMA_NONE,
        { { kAddressAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
          { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

std::string takeError(GError *error)
{
    std::string text = error->message ? error->message : "unknown error";
    g_error_free(error);
    return text;
}

} // namespace

SecretResult lookUpSipPassword(const std::string &addressOfRecord)
{
    GError *error = nullptr;
    gchar *password = secret_password_lookup_sync(
        sipAccountSchema(), nullptr, &error, kAddressAttribute, addressOfRecord.c_str(), nullptr);
    if (error) {
        return { std::nullopt, takeError(error) };
    }
    if (!password) {
        return {};
    }
    SecretResult result { std::string(password), {} };
    secret_password_free(password);
    return result;
}

std::string storeSipPassword(const std::string &addressOfRecord, const std::string &password)
{
    GError *error = nullptr;
    const std::string label = "Pipirun SIP account " + addressOfRecord;
    secret_password_store_sync(sipAccountSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                               password.c_str(), nullptr, &error, kAddressAttribute,
                               addressOfRecord.c_str(), nullptr);
    return error ? takeError(error) : std::string();
}

std::string clearSipPassword(const std::string &addressOfRecord)
{
    GError *error = nullptr;
    secret_password_clear_sync(sipAccountSchema(), nullptr, &error, kAddressAttribute,
                               addressOfRecord.c_str(), nullptr);
    return error ? takeError(error) : std::string();
}

} // namespace pipirun
