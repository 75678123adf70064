// Where a tip goes: PayPal, and a card page priced in won for a Korean
// system and in euro for every other.
const PAYPAL_URL = 'https://www.paypal.com/donate/?hosted_button_id=ORVISKTIP';
const STRIPE_EUR_URL = 'https://donate.stripe.com/orvisk-eur';
const STRIPE_KRW_URL = 'https://donate.stripe.com/orvisk-krw';

const isKorean = (language) => {
  if (typeof language !== 'string') return false;
  const code = language.trim().toLowerCase().replace(/_/g, '-');
  return code === 'ko' || code.startsWith('ko-');
};

const stripeUrlFor = (language) => (isKorean(language) ? STRIPE_KRW_URL : STRIPE_EUR_URL);

const tipRoutesFor = (language) => [
  { id: 'paypal', url: PAYPAL_URL },
  { id: 'stripe', url: stripeUrlFor(language) },
];

export { isKorean, stripeUrlFor, tipRoutesFor, PAYPAL_URL, STRIPE_EUR_URL, STRIPE_KRW_URL };
