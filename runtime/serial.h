// The serial port driver: one COM port's 16550 UART and its interrupt controller, driven
// at the register level. Reception is interrupt-driven into a 1024-byte ring; sending is
// polled, one byte at a time, with CTS and XON/XOFF flow control and a time-out.
#pragma once

#include <array>
#include <cstdint>

void ComOpen(int16_t port);
void ComClose();
void ComSetFifo(int16_t level);
void ComSetSpeed(int32_t bps);
void ComSetFormat(int16_t dataBits, int16_t parity, int16_t stopBits);
void ComConfigure(int32_t bps, int16_t dataBits, int16_t parity, int16_t stopBits);
bool ComCharReady();
bool ComCarrier();
uint8_t ComReadChar();
// The byte ComReadChar would give, left in the ring.
uint8_t ComPeekChar();
void ComSendChar(uint8_t b);
// Installed on PortVector while the port is open; never called directly.
void ComInterruptHandler();

// The driver's state, shared with the interrupt handler.
constexpr int kRingSize = 1024;
extern bool PortOpen;
extern uint16_t PortBase;
extern uint8_t PortVector;
extern uint8_t PicMask;
extern uint16_t PicBase;
extern bool OnSlavePic;
extern std::array<uint8_t, kRingSize> ReceiveRing;
extern volatile uint16_t RingHead;
extern volatile uint16_t RingTail;
extern bool CtsFlowControl;
extern bool XonXoffFlowControl;
extern volatile bool XoffReceived;

// The driver closed and its state as at start-up.
void ResetSerial();
