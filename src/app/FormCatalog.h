#pragma once

// Corvane's assembly: the windows of every folder made known to the registry
// by name, one file a folder here in app/, above the folders whose windows
// they name. Corvane's main() and the tests call registerCorvaneForms() once.
void registerShellForms();
void registerListingForms();
void registerWriterForms();
void registerDiscsForms();
void registerScopeForms();
void registerCipherForms();
void registerEncryptedForms();
void registerIncrementalForms();
void registerLargefileForms();

inline void registerCorvaneForms()
{
    registerShellForms();
    registerListingForms();
    registerWriterForms();
    registerDiscsForms();
    registerScopeForms();
    registerCipherForms();
    registerEncryptedForms();
    registerIncrementalForms();
    registerLargefileForms();
}
