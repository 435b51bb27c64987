#pragma once

// A fixed P-256 key and a self-signed certificate for it (serial 0x1122334455667788, subject
// serial number 1f2e3d4c5b6a7988), made for fuzzing only: the targets and their checked-in
// inputs stay reproducible with them.

inline const char* fuzzKeyPem() {
    return "-----BEGIN PRIVATE KEY-----\n"
           "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgjA412508nc3pg0Vs\n"
           "/J2JsC6/y6O2VMrCNHIewjKHz2ihRANCAATDLZwjXifpVYTCmhHCpN00L3pSFUPe\n"
           "K961ALsWmCXWghaOtwnjz56lCGVAW/LSYb2EF/wwQOzO6MFxXcJ6rcdr\n"
           "-----END PRIVATE KEY-----\n";
}

inline const char* fuzzCertificatePem() {
    return "-----BEGIN CERTIFICATE-----\n"
           "MIIBxjCCAWugAwIBAgIIESIzRFVmd4gwCgYIKoZIzj0EAwIwPTEKMAgGA1UEAwwB\n"
           "MTEZMBcGA1UEBRMQMWYyZTNkNGM1YjZhNzk4ODEUMBIGA1UEDQwLZnV6eiBkZXZp\n"
           "Y2UwIBcNMjYxMjE3MDAxMTE1WhgPMjEyNjExMjMwMDExMTVaMD0xCjAIBgNVBAMM\n"
           "ATExGTAXBgNVBAUTEDFmMmUzZDRjNWI2YTc5ODgxFDASBgNVBA0MC2Z1enogZGV2\n"
           "aWNlMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEwy2cI14n6VWEwpoRwqTdNC96\n"
           "UhVD3ivetQC7Fpgl1oIWjrcJ48+epQhlQFvy0mG9hBf8MEDszujBcV3Ceq3Ha6NT\n"
           "MFEwHwYDVR0jBBgwFoAUYWWKCZTwWAsAy8S74v62Gv2rgecwDwYDVR0TAQH/BAUw\n"
           "AwEB/zAdBgNVHQ4EFgQUYWWKCZTwWAsAy8S74v62Gv2rgecwCgYIKoZIzj0EAwID\n"
           "SQAwRgIhALUPQRY9c5ejy2/vlU9a7wm3fCHUKqBMDTYbMOYF87SYAiEA8IErlIN6\n"
           "kOntGxpVq4y1CXtZgOHDBjwuyuvMO81BrPU=\n"
           "-----END CERTIFICATE-----\n";
}
