// A person of the content stand-in with one name, the artist's and default one, as the tests
// seed them: `person(2, 'Lena', 'Schäfer')` is "Lena Schäfer" with id 2.
export const person = (id, firstName, lastName) => ({
  id,
  name: `${firstName} ${lastName}`,
  names: [{ firstName, lastName, artistName: true, default: true, birthName: false, nickname: false, realName: false }],
});
