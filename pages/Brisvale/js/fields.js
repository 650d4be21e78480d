// Input fields of the pages: whole numbers in the range a setting can hold, and the message shown at a field
// whose value is refused.
(function (global) {
  'use strict';

  // An integer text (digits, an optional minus) as a number; null for anything else.
  function integerOf(text) {
    var value = String(text === undefined || text === null ? '' : text).trim();
    return /^-?\d+$/.test(value) ? Number(value) : null;
  }

  // Why a field's text cannot be stored, or '' when it can: a whole number from min to max, a multiple of
  // step when one is given.
  function rangeProblem(text, min, max, step) {
    var n = integerOf(text);
    var range = min + ' to ' + max;
    if (n === null) return 'Enter a whole number from ' + range + '.';
    if (n < min || n > max) return 'Must be from ' + range + '.';
    if (step && n % step !== 0) return 'Must be a multiple of ' + step + ' (' + range + ').';
    return '';
  }

  // Shows text at the input (an empty text takes the message away); true when there is a problem.
  function showProblem(input, text) {
    var parent = input.parentNode;
    var note = parent.querySelector('.field-error');
    if (!note) {
      note = global.document.createElement('div');
      note.className = 'field-error';
      parent.insertBefore(note, input.nextSibling);
    }
    note.textContent = text;
    input.classList.toggle('invalid', text !== '');
    // The message is where the user looks, also in a page that scrolls.
    if (text && note.scrollIntoView) note.scrollIntoView({ block: 'nearest' });
    return text !== '';
  }

  global.Fields = { integerOf: integerOf, rangeProblem: rangeProblem, showProblem: showProblem };
})(window);
