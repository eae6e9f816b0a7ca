#pragma once

// Each folder makes its windows known to the registry by name; Corvane's
// main() and the tests call registerCorvaneForms() once.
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
