#pragma once

#include <QString>
#include <QStringList>

namespace oru::settings {

// Addresses of the maker that the app opens or trusts. They are product settings, not user preferences:
// change them here, in one place.

// Where the troubleshooting window's support mail goes.
inline const QString kSupportEmailAddress = QStringLiteral("support@oru.example");

// Opened by "Open Oru" when the companion application is not installed.
inline const QString kGettingStartedUrl = QStringLiteral("https://oruserver.example/get-started");

// The update feed the self-update layer reads. This platform has no published feed yet, so the layer
// reports "no update" for every check.
inline const QString kUpdateFeedUrl = QStringLiteral("https://oruserver.example/updates/linux.json");

// Release notes are opened only from these domains and their subdomains, over https: the maker's company
// domain and the product's website.
inline const QStringList kReleaseNotesDomains{QStringLiteral("oru.example"),
                                              QStringLiteral("oruserver.example")};

// The maker's web pages of the two legal texts, opened from the update's agreement.
inline const QString kPrivacyPolicyUrl = QStringLiteral("https://oruserver.example/legal/privacy");
inline const QString kTermsUrl = QStringLiteral("https://oruserver.example/legal/terms");

// The settings page where disk encryption is switched on. This platform has no such page, so the nudge's
// button opens nothing.
inline const QString kDiskEncryptionSettingsUrl = QString();

} // namespace oru::settings
