// The serial port driver's operations. Until the UART driver lands these stand in for it:
// no port is ever taken over, and what the door sends to the caller is kept in
// SentToLine so that tests can read it.
#pragma once

#include <cstdint>
#include <string_view>

void ComOpen(int16_t port);
void ComClose();
void ComConfigure(int32_t bps, int16_t dataBits, int16_t parity, int16_t stopBits);
bool ComCharReady();
bool ComCarrier();
uint8_t ComReadChar();
void ComSendChar(uint8_t b);

// The line stand-in (tests): bytes sent so far, and bytes that the caller "types".
std::string_view SentToLine();
void ClearSentToLine();
void LineReceive(std::string_view bytes);
void SetLineCarrier(bool up);
